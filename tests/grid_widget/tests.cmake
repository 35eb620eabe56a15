tavrel_add_test(grid_widget_tests SOURCES grid_widget_tests.cpp ENVIRONMENT TZ=America/New_York)
