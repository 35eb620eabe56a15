tavrel_add_test(json_tree_tests ENGINE SOURCES json_tree_tests.cpp)
