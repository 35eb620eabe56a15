# A whole upsert job of a generated 100 MB CSV: intake, payload, create,
# upload, close, polls and result files against a fake org served from a
# child process, with the Results card shown. Run by hand, not by ctest:
#   bulk_upsert_bench --generate <file> [bytes]   writes the file
#   bulk_upsert_bench <file> [--oversize <file>] [--poll-ms N] [--load N [--churn MiB]]
#   bulk_upsert_bench --serve                     the fake org alone
# bench/jsforce_bulk.mjs does all of it and runs jsforce's bulk2 on the same file.
add_executable(bulk_upsert_bench ${CMAKE_CURRENT_LIST_DIR}/bulk_upsert_bench.cpp)
target_link_libraries(bulk_upsert_bench PRIVATE test_support app_linkable)
target_include_directories(bulk_upsert_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
