tavrel_add_test(records_tests SOURCES records_tests.cpp ENVIRONMENT TZ=America/New_York)
tavrel_add_test(window_prefs_tests SOURCES window_prefs_tests.cpp)
