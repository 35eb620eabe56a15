# In tests/<area>/tests.cmake:
# tavrel_add_test(<name> SOURCES ... [ENGINE] [LABELS ...] [ENVIRONMENT ...] [LIBS ...] [TIMEOUT s] [RUN_SERIAL])
#
# A test is one QtTest class in <name>.cpp, run offscreen as the ctest test
# <name>. The tests of an area are linked into one program (two when the area
# holds both kinds): an ENGINE test links the engine library and its fixtures
# alone, without Qt Widgets; any other links libapp_linkable.so (the
# program's libapp.so with every symbol shown) and the widget
# fixtures too. One program per area instead of per test means far fewer
# links and moc runs, and under TAVREL_UNITY far fewer compiles. ctest still
# runs each test in a process of its own: `<program> <name> [QtTest options]`.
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
  get_filename_component(area ${CMAKE_CURRENT_LIST_DIR} NAME)
  if(T_ENGINE)
    set(kind engine)
  else()
    set(kind ui)
  endif()
  set(group ${area}/${kind})
  get_property(groups GLOBAL PROPERTY TAVREL_TEST_GROUPS)
  if(NOT group IN_LIST groups)
    set_property(GLOBAL APPEND PROPERTY TAVREL_TEST_GROUPS ${group})
    set_property(GLOBAL PROPERTY TAVREL_TEST_DIR_${area} ${CMAKE_CURRENT_LIST_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY TAVREL_TEST_SOURCES_${area}_${kind} ${sources})
  set_property(GLOBAL APPEND PROPERTY TAVREL_TEST_LIBS_${area}_${kind} ${T_LIBS})
  set_property(GLOBAL APPEND PROPERTY TAVREL_TEST_NAMES_${area}_${kind} ${name})

  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "TAVREL_BUILD_DIR=${CMAKE_BINARY_DIR}" ${T_ENVIRONMENT})
  set_property(GLOBAL PROPERTY TAVREL_TEST_ENV_${name} "${env}")
  set_property(GLOBAL PROPERTY TAVREL_TEST_TIMEOUT_${name} ${T_TIMEOUT})
  set_property(GLOBAL PROPERTY TAVREL_TEST_LABELS_${name} "${T_LABELS}")
  set_property(GLOBAL PROPERTY TAVREL_TEST_SERIAL_${name} ${T_RUN_SERIAL})
endfunction()

# Makes the programs of every area's tests, once all tests.cmake are read.
function(tavrel_add_test_programs)
  get_property(groups GLOBAL PROPERTY TAVREL_TEST_GROUPS)
  foreach(group ${groups})
    string(REPLACE "/" ";" parts ${group})
    list(GET parts 0 area)
    list(GET parts 1 kind)
    # The UI program of an area that has both is marked; otherwise the area's name says it.
    set(program tavrel_tests_${area})
    if(kind STREQUAL "ui" AND "${area}/engine" IN_LIST groups)
      set(program tavrel_tests_${area}_ui)
    endif()
    get_property(dir GLOBAL PROPERTY TAVREL_TEST_DIR_${area})
    get_property(sources GLOBAL PROPERTY TAVREL_TEST_SOURCES_${area}_${kind})
    get_property(libs GLOBAL PROPERTY TAVREL_TEST_LIBS_${area}_${kind})
    get_property(names GLOBAL PROPERTY TAVREL_TEST_NAMES_${area}_${kind})
    list(REMOVE_DUPLICATES sources)
    list(REMOVE_DUPLICATES libs)

    add_executable(${program} ${sources})
    # The LIBS first: their fixtures take the engine from what follows.
    if(kind STREQUAL "engine")
      target_link_libraries(${program} PRIVATE ${libs} engine_test_support tavrel_engine tavrel_test_main Qt6::Test)
      tavrel_precompile(${program} REUSE_FROM engine_test_support)
    else()
      target_link_libraries(${program} PRIVATE ${libs} test_support app_linkable tavrel_test_main Qt6::Test)
      tavrel_precompile(${program} REUSE_FROM test_support)
    endif()
    # Test data is found from here, not from __FILE__, which a compiler cache may
    # have made relative to the build folder.
    target_compile_definitions(${program} PRIVATE TAVREL_TEST_SOURCE_DIR="${dir}")

    foreach(name ${names})
      add_test(NAME ${name} COMMAND ${program} ${name})
      get_property(env GLOBAL PROPERTY TAVREL_TEST_ENV_${name})
      get_property(timeout GLOBAL PROPERTY TAVREL_TEST_TIMEOUT_${name})
      get_property(labels GLOBAL PROPERTY TAVREL_TEST_LABELS_${name})
      get_property(serial GLOBAL PROPERTY TAVREL_TEST_SERIAL_${name})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${timeout})
      if(labels)
        set_tests_properties(${name} PROPERTIES LABELS "${labels}")
      endif()
      if(serial)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
      endif()
    endforeach()
  endforeach()
endfunction()
