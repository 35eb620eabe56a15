# The UI thread's longest block while the real screens do large work, with
# the fake org, offscreen and on X (a private Xvfb it starts and ends), and
# the diagram on two cores too. Run by hand, not by ctest:
#   ui_waits_bench [runs] [action] [--on offscreen|xcb] [--cores N] [--load N [--churn MiB]] [--page-out ms]
# Each action is a file of its own here that registers itself.
file(GLOB UI_WAITS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_executable(ui_waits_bench ${UI_WAITS_SOURCES})
target_link_libraries(ui_waits_bench PRIVATE test_support app_linkable)
target_include_directories(ui_waits_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/tests)
