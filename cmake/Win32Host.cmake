# The Windows host (host/win32) is cross-built with mingw-w64 as a separate
# CMake project and its tests run under Wine on a private virtual screen.
# AUTO builds it when the tools are there; ON insists (CI), so a machine
# without them cannot pass by silently skipping the Windows tests.
set(TAVREL_WIN32_HOST AUTO CACHE STRING "Cross-build and test the Windows host (AUTO, ON, OFF)")
set_property(CACHE TAVREL_WIN32_HOST PROPERTY STRINGS AUTO ON OFF)

string(TOUPPER "${TAVREL_WIN32_HOST}" _tavrel_win32_mode)
if(_tavrel_win32_mode STREQUAL "AUTO")
  set(_tavrel_win32_required FALSE)
elseif(TAVREL_WIN32_HOST)
  set(_tavrel_win32_required TRUE)
else()
  message(STATUS "Windows host: off")
  return()
endif()

find_program(TAVREL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(TAVREL_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(TAVREL_WINE wine)
find_program(TAVREL_WINESERVER wineserver)
find_program(TAVREL_XVFB_RUN xvfb-run)
find_program(TAVREL_XAUTH xauth)
find_program(TAVREL_FLOCK flock)
set(_tavrel_win32_missing "")
foreach(tool TAVREL_MINGW_CXX TAVREL_MINGW_WINDRES TAVREL_WINE TAVREL_WINESERVER TAVREL_XVFB_RUN TAVREL_XAUTH
             TAVREL_FLOCK)
  if(NOT ${tool})
    list(APPEND _tavrel_win32_missing ${tool})
  endif()
endforeach()
if(_tavrel_win32_missing)
  if(_tavrel_win32_required)
    message(FATAL_ERROR "TAVREL_WIN32_HOST=ON but tools are missing: ${_tavrel_win32_missing} "
                        "(packages g++-mingw-w64-x86-64-posix wine64 wine xvfb xauth)")
  endif()
  message(STATUS "Windows host: not built, missing ${_tavrel_win32_missing}")
  return()
endif()
message(STATUS "Windows host: cross-built with ${TAVREL_MINGW_CXX}, tested under Wine")

include(ExternalProject)
set(_tavrel_win32_build ${CMAKE_BINARY_DIR}/host_win32)
set(_tavrel_win32_tests_exe ${_tavrel_win32_build}/host_win32_tests.exe)
ExternalProject_Add(host_win32
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/host/win32
  BINARY_DIR ${_tavrel_win32_build}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DTAVREL_VERSION=${PROJECT_VERSION}
    -DTAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DTAVREL_WERROR=${TAVREL_WERROR}
    # The layer check reads what this build compiles.
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_tavrel_win32_tests_exe})

# Wine reads the DPI when its session starts, so each DPI is a run of its
# own; the runs share one prefix and therefore one lock. The prefix is made
# once, by a setup test of its own, so that its minute or more on a busy
# machine counts against no test's time limit.
set(_tavrel_wine_env "TAVREL_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix")
add_test(NAME host_win32_prefix COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run.sh --prepare)
set_tests_properties(host_win32_prefix PROPERTIES
  LABELS win32
  RESOURCE_LOCK wine
  FIXTURES_SETUP wine_prefix
  TIMEOUT 1200
  ENVIRONMENT "${_tavrel_wine_env}")
foreach(dpi 96 120 144)
  if(dpi EQUAL 96)
    set(test_name host_win32)
  else()
    set(test_name host_win32_dpi${dpi})
  endif()
  # The arguments are what the tests expect to collect from the command line.
  add_test(NAME ${test_name} COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${_tavrel_win32_tests_exe} alpha "two words")
  set_tests_properties(${test_name} PROPERTIES
    LABELS win32
    RESOURCE_LOCK wine
    FIXTURES_REQUIRED wine_prefix
    TIMEOUT 300
    ENVIRONMENT "${_tavrel_wine_env};TAVREL_WINE_DPI=${dpi};TAVREL_EXPECT_DPI=${dpi}")
endforeach()
