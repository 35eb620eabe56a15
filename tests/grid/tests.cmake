tavrel_add_test(grid_engine_tests ENGINE SOURCES grid_engine_tests.cpp ENVIRONMENT TZ=America/New_York)
