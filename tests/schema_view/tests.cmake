tavrel_add_test(fields_dialog_tests SOURCES fields_dialog_tests.cpp ../schema/star_fixtures.h)
tavrel_add_test(star_export_tests SOURCES star_export_tests.cpp star_view_fixture.h ../schema/star_fixtures.h)
tavrel_add_test(star_view_tests SOURCES star_view_tests.cpp star_view_fixture.h ../schema/star_fixtures.h)
