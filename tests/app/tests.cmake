tavrel_add_test(services_tests SOURCES services_tests.cpp)
tavrel_add_test(startup_tests SOURCES startup_tests.cpp)
