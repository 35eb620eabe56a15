tavrel_add_test(shell_tests SOURCES shell_tests.cpp)
