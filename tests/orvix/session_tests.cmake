# Tests of the viewer's session.
add_executable(orvix_session_tests session/camera_session_test.cpp)
set_target_properties(orvix_session_tests PROPERTIES AUTOMOC ON)
target_link_libraries(orvix_session_tests PRIVATE orvix_core kelm_test_support Qt6::Test)
kelm_warnings(orvix_session_tests)
add_test(NAME orvix_session_tests COMMAND orvix_session_tests)
set_tests_properties(orvix_session_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
