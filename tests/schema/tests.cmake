tavrel_add_test(star_graph_tests ENGINE SOURCES star_graph_tests.cpp star_fixtures.h)
tavrel_add_test(star_layout_tests ENGINE SOURCES star_layout_tests.cpp star_fixtures.h)
tavrel_add_test(star_paint_tests SOURCES star_paint_tests.cpp star_fixtures.h)
