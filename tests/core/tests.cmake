tavrel_add_test(core_tests SOURCES core_tests.cpp)
tavrel_add_test(http_client_tests SOURCES http_client_tests.cpp)
