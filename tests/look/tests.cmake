tavrel_add_test(icons_tests ENGINE SOURCES icons_tests.cpp)
