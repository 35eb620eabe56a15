tavrel_add_test(sobject_tests ENGINE SOURCES sobject_tests.cpp)
