tavrel_add_test(star_graph_tests ENGINE SOURCES star_graph_tests.cpp star_fixtures.h)
tavrel_add_test(star_layout_tests ENGINE SOURCES star_layout_tests.cpp star_fixtures.h)
tavrel_add_test(star_paint_tests SOURCES star_paint_tests.cpp star_fixtures.h)
tavrel_add_test(star_view_tests SOURCES star_view_tests.cpp star_view_fixture.h star_fixtures.h)
tavrel_add_test(star_export_tests SOURCES star_export_tests.cpp star_view_fixture.h star_fixtures.h)
tavrel_add_test(fields_dialog_tests SOURCES fields_dialog_tests.cpp star_fixtures.h)
tavrel_add_test(schema_screen_tests SOURCES schema_screen_tests.cpp star_view_fixture.h star_fixtures.h
                LIBS demo_org_support)
