# Generates the name-to-codepoint table of the Material Icons font from the
# Debian package's SCSS map, so the icon helper knows every glyph by name;
# the rows are in the byte order of their names.
set(_scss /usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss)
set(_out ${CMAKE_BINARY_DIR}/generated/material_icon_codepoints.inc)
if(NOT EXISTS ${_scss})
  message(FATAL_ERROR "fonts-material-design-icons-iconfont is not installed (${_scss})")
endif()
if(NOT EXISTS ${_out} OR ${_scss} IS_NEWER_THAN ${_out} OR ${CMAKE_CURRENT_LIST_FILE} IS_NEWER_THAN ${_out})
  file(STRINGS ${_scss} _lines REGEX "^\t\"[a-z0-9_]+\": [0-9a-f]+,?$")
  # By name, as the icon helper looks a name up by halves.
  list(SORT _lines)
  set(_content "// Generated from ${_scss}\n")
  foreach(_line ${_lines})
    string(REGEX REPLACE "^\t\"([a-z0-9_]+)\": ([0-9a-f]+),?$" "{\"\\1\", 0x\\2}," _entry "${_line}")
    string(APPEND _content "${_entry}\n")
  endforeach()
  file(WRITE ${_out} "${_content}")
endif()
