# A gzip-encoded result download of about 100 MB of CSV into a file, from a
# fake org served in a child process: the HTTP client (which asks for gzip
# and inflates it itself) against a bare QNetworkAccessManager letting Qt
# inflate. Run by hand, not by ctest:
#   gzip_download_bench [megabytes] [pairs]
#   gzip_download_bench --serve [megabytes]   the fake org alone
add_executable(gzip_download_bench ${CMAKE_CURRENT_LIST_DIR}/gzip_download_bench.cpp)
target_link_libraries(gzip_download_bench PRIVATE engine_test_support tavrel_engine)
target_include_directories(gzip_download_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
