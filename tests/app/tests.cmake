tavrel_add_test(startup_tests SOURCES startup_tests.cpp)
