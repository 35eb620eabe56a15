# From a start to the first painted frame: the program `tavrel` and a bare
# Qt Widgets window built beside it, in turns, on one display. Run by hand,
# not by ctest:  first_frame_bench [pairs] [--offscreen]
add_executable(first_frame_minimal ${CMAKE_CURRENT_LIST_DIR}/minimal_window.cpp)
target_link_libraries(first_frame_minimal PRIVATE Qt6::Widgets)
target_include_directories(first_frame_minimal PRIVATE ${CMAKE_SOURCE_DIR}/host)
add_executable(first_frame_bench ${CMAKE_CURRENT_LIST_DIR}/first_frame_bench.cpp)
target_link_libraries(first_frame_bench PRIVATE Qt6::Core)
target_include_directories(first_frame_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
add_dependencies(first_frame_bench first_frame_minimal tavrel)
