# The checks of the tree in tools/, run over this checkout and this build, and
# their own tests. They need no display and take seconds.
set(_tools ${CMAKE_SOURCE_DIR}/tools)

# Qt's include folder, from which the layer check takes Qt Widgets' headers.
get_target_property(_qt_widgets_includes Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER _qt_widgets_includes INCLUDE REGEX "/QtWidgets$")
set(_qt_headers "")
if(_qt_widgets_includes)
  list(GET _qt_widgets_includes 0 _qt_widgets_include)
  get_filename_component(_qt_include ${_qt_widgets_include} DIRECTORY)
  set(_qt_headers --qt-headers ${_qt_include})
endif()

add_test(NAME layer_check COMMAND python3 ${_tools}/check_layers.py ${_qt_headers})
add_test(NAME layer_check_tests COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_layers_tests.py)
add_test(NAME namesake_check COMMAND python3 ${_tools}/check_namesakes.py ${CMAKE_BINARY_DIR})
add_test(NAME namesake_check_tests COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_namesakes_tests.py)
set_tests_properties(layer_check layer_check_tests namesake_check namesake_check_tests PROPERTIES
  TIMEOUT 120 LABELS checks)
