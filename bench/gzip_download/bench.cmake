# A results file of about 100 MB of CSV downloaded into a file over plain
# HTTP and TLS, plain and gzip-encoded, and a 150 MiB upload over TLS, from a
# server in a child process on loopback (on OpenSSL, a thread a connection):
# the HTTP client against the curl program and a bare QNetworkAccessManager,
# each run a process of its own.
# Run by hand, not by ctest:
#   gzip_download_bench [megabytes] [pairs] [upload MiB] [rows naming this]
#   gzip_download_bench --serve [megabytes]   the server alone
add_executable(gzip_download_bench ${CMAKE_CURRENT_LIST_DIR}/gzip_download_bench.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/transfer_server.cpp)
find_package(OpenSSL REQUIRED COMPONENTS SSL)
target_link_libraries(gzip_download_bench PRIVATE engine_test_support tavrel_engine OpenSSL::SSL)
target_include_directories(gzip_download_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
