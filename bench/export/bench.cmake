# CSV and XLSX export of 100,000 rows x 20 columns. Run by hand, not by ctest;
# export_bench_xlsxwriter.py writes the same cells with Python's xlsxwriter
# for comparison.
add_executable(export_bench ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp)
target_link_libraries(export_bench PRIVATE app)
target_include_directories(export_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
