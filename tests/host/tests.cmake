# The program and its engine: host_core in-process, and the real `tavrel`
# binary run with QProcess against a stand-in library (fake_app) or the real
# one. host_tests links no application library of its own.
add_library(fake_app SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_app/fake_app.cpp)
set_target_properties(fake_app PROPERTIES OUTPUT_NAME app LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_app)
target_include_directories(fake_app PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(fake_app PRIVATE Qt6::Widgets)

add_executable(host_tests ${CMAKE_CURRENT_LIST_DIR}/host_tests.cpp)
target_link_libraries(host_tests PRIVATE host_core tavrel_test_main Qt6::Test)
target_include_directories(host_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(host_tests PRIVATE
  TAVREL_PROGRAM="$<TARGET_FILE:tavrel>"
  TAVREL_FAKE_APP_LIBRARY="$<TARGET_FILE:fake_app>"
  TAVREL_DATA_DIR="${CMAKE_BINARY_DIR}/data")
add_dependencies(host_tests tavrel fake_app app)
add_test(NAME host_tests COMMAND host_tests)
set_tests_properties(host_tests PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAVREL_BUILD_DIR=${CMAKE_BINARY_DIR}"
  TIMEOUT 120 LABELS host)

# Window placement under Xvfb with openbox (packages xvfb, xauth, openbox, x11-utils).
add_executable(window_geometry_tests ${CMAKE_CURRENT_LIST_DIR}/window_geometry_tests.cpp)
target_link_libraries(window_geometry_tests PRIVATE host_core tavrel_test_main Qt6::Test)
target_include_directories(window_geometry_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_test(NAME window_geometry_tests
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_geometry_tests.sh $<TARGET_FILE:window_geometry_tests>)
set_tests_properties(window_geometry_tests PROPERTIES TIMEOUT 120 LABELS "host;display")
