# CSV, JSON and XLSX export of 100,000 rows x 20 columns, each export in its
# own child process (so peaks do not mix), alternating with Python's
# xlsxwriter in constant-memory mode on the same cells
# (export_bench_xlsxwriter.py, Debian python3-xlsxwriter). Run by hand, not by
# ctest:  export_bench [rows] [pairs]
add_executable(export_bench ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp)
target_link_libraries(export_bench PRIVATE app_linkable)
target_include_directories(export_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(export_bench PRIVATE TAVREL_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
