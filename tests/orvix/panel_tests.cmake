# Tests of the viewer's panel: pure parts on their own, the panel against a running kelm-simcam.
function(orvix_panel_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE orvix_core Qt6::Test kelm_test_support)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  kelm_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

orvix_panel_test(orvix_panel_logic_tests panel/panel_logic_test.cpp)
orvix_panel_test(orvix_panel_tests panel/panel_test.cpp)
