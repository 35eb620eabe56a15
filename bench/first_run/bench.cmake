# A connection's first query against a fake org, served from a child process,
# that answers every request a second late: how long until the rows show,
# beside jsforce's same query, with every request's times. Not run by ctest.
add_executable(first_run_bench ${CMAKE_CURRENT_LIST_DIR}/first_run_bench.cpp)
target_link_libraries(first_run_bench PRIVATE test_support app_linkable)
target_include_directories(first_run_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(first_run_bench PRIVATE TAVREL_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/.."
                                                   TAVREL_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
