tavrel_add_test(ui_kit_tests SOURCES ui_kit_tests.cpp)
