tavrel_add_test(records_tests ENGINE SOURCES records_tests.cpp ENVIRONMENT TZ=America/New_York)
tavrel_add_test(window_prefs_tests ENGINE SOURCES window_prefs_tests.cpp)
