# The precompiled header: a few stable headers that most sources include.
# Off by default: measured on this code, loading it costs each source about
# what parsing those headers saves (and the old header of whole Qt modules
# cost half again), while it slows the first steps of a build and can hide
# a missing include.
option(TAVREL_PCH "Precompile the headers most sources include" OFF)

# tavrel_precompile(<target> [REUSE_FROM <other>])
function(tavrel_precompile target)
  cmake_parse_arguments(P "" "REUSE_FROM" "" ${ARGN})
  if(NOT TAVREL_PCH)
    return()
  endif()
  if(P_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${P_REUSE_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/pch.h)
  endif()
  # The generated file that gathers a target's moc output is often empty and
  # includes what it needs; the header would only make it slow.
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
