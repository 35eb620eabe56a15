tavrel_add_test(keyring_tests ENGINE SOURCES keyring_tests.cpp LABELS keyring)
tavrel_add_test(preferences_tests ENGINE SOURCES preferences_tests.cpp)
