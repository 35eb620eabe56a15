# The demo org: a stand-in org with a built-in data set. A library for its
# tests and the program tavrel_demo_org that scripts/demo starts; neither is
# part of the application.
set(DEMO_ORG_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../support/demo_org)
add_library(demo_org_support STATIC
  ${DEMO_ORG_SOURCE_DIR}/demo_bulk.cpp ${DEMO_ORG_SOURCE_DIR}/demo_bulk.h
  ${DEMO_ORG_SOURCE_DIR}/demo_data.cpp ${DEMO_ORG_SOURCE_DIR}/demo_data.h
  ${DEMO_ORG_SOURCE_DIR}/demo_permsets.cpp ${DEMO_ORG_SOURCE_DIR}/demo_permsets.h
  ${DEMO_ORG_SOURCE_DIR}/demo_responses.h
  ${DEMO_ORG_SOURCE_DIR}/demo_soql.cpp ${DEMO_ORG_SOURCE_DIR}/demo_soql.h
  ${DEMO_ORG_SOURCE_DIR}/demo_search.cpp ${DEMO_ORG_SOURCE_DIR}/demo_search.h
  ${DEMO_ORG_SOURCE_DIR}/demo_org.cpp ${DEMO_ORG_SOURCE_DIR}/demo_org.h)
target_link_libraries(demo_org_support PUBLIC engine_test_support)
tavrel_precompile(demo_org_support REUSE_FROM engine_test_support)

add_executable(tavrel_demo_org ${DEMO_ORG_SOURCE_DIR}/main.cpp)
# The fixtures take the engine from what follows them.
target_link_libraries(tavrel_demo_org PRIVATE demo_org_support engine_test_support tavrel_engine)
tavrel_precompile(tavrel_demo_org REUSE_FROM engine_test_support)
set_target_properties(tavrel_demo_org PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
tavrel_add_test(demo_org_tests SOURCES demo_org_tests.cpp LIBS demo_org_support)
