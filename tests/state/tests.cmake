tavrel_add_test(records_tests SOURCES records_tests.cpp ENVIRONMENT TZ=America/New_York)
