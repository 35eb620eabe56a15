# CSV intake (read, decode, parse, rows) and the outbound payload on a
# generated 1,000,000-row file. Run by hand, not by ctest:
#   csv_intake_bench --generate <file> [rows]   writes the file
#   csv_intake_bench <file>                     times it
# bench/papaparse_csv.mjs does both and runs papaparse on the same file.
add_executable(csv_intake_bench ${CMAKE_CURRENT_LIST_DIR}/csv_intake_bench.cpp)
target_link_libraries(csv_intake_bench PRIVATE app_linkable)
target_include_directories(csv_intake_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
