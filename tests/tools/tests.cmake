# The checks of the tree in tools/, run over this checkout and this build, and
# their own tests. They need no display.
set(_tools ${CMAKE_SOURCE_DIR}/tools)

# Qt's include folder and its module files, from which the layer check takes
# the modules over Qt Widgets.
get_target_property(_qt_platform_includes Qt6::Platform INTERFACE_INCLUDE_DIRECTORIES)
set(_qt_paths "")
foreach(_include ${_qt_platform_includes})
  if(_include MATCHES "^(.*)/mkspecs/[^/]+$")
    list(APPEND _qt_paths --qt-modules ${CMAKE_MATCH_1}/mkspecs/modules)
  elseif(EXISTS ${_include}/QtWidgets)
    list(APPEND _qt_paths --qt-headers ${_include})
  endif()
endforeach()

# The layer check reads what the build compiles, so it needs the build.
add_test(NAME layer_check COMMAND python3 ${_tools}/check_layers.py ${CMAKE_BINARY_DIR} ${_qt_paths})
add_test(NAME layer_check_tests COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_layers_tests.py
  ${CMAKE_BINARY_DIR} ${_qt_paths})
add_test(NAME namesake_check COMMAND python3 ${_tools}/check_namesakes.py ${CMAKE_BINARY_DIR})
add_test(NAME namesake_check_tests COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_namesakes_tests.py)
set_tests_properties(layer_check layer_check_tests namesake_check namesake_check_tests PROPERTIES
  TIMEOUT 120 LABELS checks)
# The layer check preprocesses every source and keeps what it found in the
# build folder; its tests run after it, so that their copy of the tree is
# answered from there but for the files they plant.
set_tests_properties(layer_check_tests PROPERTIES DEPENDS layer_check)
set_tests_properties(layer_check layer_check_tests PROPERTIES TIMEOUT 600)
