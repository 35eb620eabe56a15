# The JSON viewer on a 50,000-record query response (about 23 MB): opening
# the raw JSON dialog, search keystrokes and "expand all". Run by hand
# (QT_QPA_PLATFORM=offscreen), not by ctest:  json_viewer_bench [records]
add_executable(json_viewer_bench ${CMAKE_CURRENT_LIST_DIR}/json_viewer_bench.cpp)
target_link_libraries(json_viewer_bench PRIVATE app_linkable)
target_include_directories(json_viewer_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
