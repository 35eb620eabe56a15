# A connection's first query against a fake org that answers every request
# one second late: how long until the rows show. Not run by ctest.
add_executable(first_run_bench ${CMAKE_CURRENT_LIST_DIR}/first_run_bench.cpp)
target_link_libraries(first_run_bench PRIVATE test_support app_linkable)
