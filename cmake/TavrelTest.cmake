# In tests/<area>/tests.cmake:
# tavrel_add_test(<name> SOURCES ... [ENGINE] [LABELS ...] [ENVIRONMENT ...] [LIBS ...] [RUN_SERIAL])
# One QtTest executable per area, run offscreen. An ENGINE test links the
# engine library and its fixtures alone, without Qt Widgets; any other links
# libapp.so and the widget fixtures too.
function(tavrel_add_test name)
  cmake_parse_arguments(T "RUN_SERIAL;ENGINE" "TIMEOUT" "SOURCES;LABELS;ENVIRONMENT;LIBS" ${ARGN})
  # Sources are relative to the area's tests.cmake.
  set(sources "")
  foreach(src ${T_SOURCES})
    if(IS_ABSOLUTE ${src})
      list(APPEND sources ${src})
    else()
      list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/${src})
    endif()
  endforeach()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  # The LIBS first: their fixtures take the engine from what follows.
  if(T_ENGINE)
    target_link_libraries(${name} PRIVATE ${T_LIBS} engine_test_support tavrel_engine Qt6::Test)
    tavrel_precompile(${name} REUSE_FROM engine_test_support)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} test_support app Qt6::Test)
    tavrel_precompile(${name} REUSE_FROM test_support)
  endif()
  # Test data is found from here, not from __FILE__, which a compiler cache may
  # have made relative to the build folder.
  target_compile_definitions(${name} PRIVATE TAVREL_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "TAVREL_BUILD_DIR=${CMAKE_BINARY_DIR}" ${T_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()
