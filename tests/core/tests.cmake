tavrel_add_test(background_tests ENGINE SOURCES background_tests.cpp)
tavrel_add_test(core_tests ENGINE SOURCES core_tests.cpp)
tavrel_add_test(detached_tests ENGINE SOURCES detached_tests.cpp)
tavrel_add_test(echoed_token_tests ENGINE SOURCES echoed_token_tests.cpp)
