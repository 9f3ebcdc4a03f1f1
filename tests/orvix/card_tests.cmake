# Tests of the panel's card mode.
foreach(_t card_image_window card_detection panel_plugins)
  add_executable(orvix_${_t}_tests card/${_t}_test.cpp)
  set_target_properties(orvix_${_t}_tests PROPERTIES AUTOMOC ON)
  target_link_libraries(orvix_${_t}_tests PRIVATE orvix_core kelm_test_support Qt6::Test)
  kelm_warnings(orvix_${_t}_tests)
  add_test(NAME orvix_${_t}_tests COMMAND orvix_${_t}_tests)
  set_tests_properties(orvix_${_t}_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endforeach()
