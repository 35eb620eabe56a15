# Row view, sorting, filtering and auto-fit of the results grid engine on
# 100,000 rows x 20 columns. Run by hand (QT_QPA_PLATFORM=offscreen), not by ctest.
add_executable(grid_engine_bench ${CMAKE_CURRENT_LIST_DIR}/grid_engine_bench.cpp)
target_link_libraries(grid_engine_bench PRIVATE app_linkable)
target_include_directories(grid_engine_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
