tavrel_add_test(services_tests ENGINE SOURCES services_tests.cpp)
