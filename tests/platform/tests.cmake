tavrel_add_test(preferences_tests SOURCES preferences_tests.cpp)
tavrel_add_test(keyring_tests SOURCES keyring_tests.cpp LABELS keyring)
