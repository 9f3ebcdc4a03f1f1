# Tests of the viewer's shell: the settings file, file naming, start-up and the frame window.
# QTest programs on the offscreen platform; each makes its own temporary config folder.
function(orvix_shell_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE orvix_core Qt6::Test)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  kelm_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

orvix_shell_test(orvix_profile_tests shell/profile_test.cpp)
orvix_shell_test(orvix_naming_tests shell/naming_test.cpp)
orvix_shell_test(orvix_frame_tests shell/frame_test.cpp)
