# Fetch + flatten + columns of a 100,000-record query in 50 pages against the
# fake org served from a child process, beside the jsforce twin. Not run by ctest.
add_executable(query_flatten_bench ${CMAKE_CURRENT_LIST_DIR}/query_flatten_bench.cpp)
target_link_libraries(query_flatten_bench PRIVATE test_support app_linkable)
target_include_directories(query_flatten_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(query_flatten_bench PRIVATE TAVREL_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/.."
                                                       TAVREL_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
