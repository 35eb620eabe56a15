tavrel_add_test(export_tests SOURCES export_tests.cpp export_fixture.h)
