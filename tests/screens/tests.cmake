# The screens' tests, in the folders of the screens they test.
tavrel_add_test(apex_editor_tests SOURCES apex/apex_editor_tests.cpp)
tavrel_add_test(apex_screen_tests SOURCES apex/apex_screen_tests.cpp apex/apex_screen_fixture.h)
tavrel_add_test(saved_scripts_tests SOURCES apex/saved_scripts_tests.cpp apex/apex_screen_fixture.h)
tavrel_add_test(compare_screen_tests SOURCES compare/compare_screen_tests.cpp compare/compare_fixture.h)
tavrel_add_test(permset_screen_tests SOURCES compare/permset_screen_tests.cpp compare/compare_fixture.h)
tavrel_add_test(connection_editor_tests SOURCES connections/connection_editor_tests.cpp)
tavrel_add_test(connection_groups_tests SOURCES connections/connection_groups_tests.cpp)
tavrel_add_test(connections_screen_tests SOURCES connections/connections_screen_tests.cpp ../state/auth_fixture.h)
tavrel_add_test(import_results_tests SOURCES import/import_results_tests.cpp
  ../import/run_fixture.h ../import/import_fixture.h)
tavrel_add_test(import_saved_mapping_dialog_tests SOURCES import/import_saved_mapping_dialog_tests.cpp
  import/import_tab_fixture.h)
tavrel_add_test(import_screen_tests SOURCES import/import_screen_tests.cpp import/import_tab_fixture.h)
tavrel_add_test(query_screen_tests SOURCES query/query_screen_tests.cpp query/query_screen_fixture.h)
tavrel_add_test(saved_item_dialogs_tests SOURCES query/saved_item_dialogs_tests.cpp ../soql/saved_items_fixture.h)
tavrel_add_test(schema_screen_tests SOURCES schema/schema_screen_tests.cpp
  ../schema_view/star_view_fixture.h ../schema/star_fixtures.h LIBS demo_org_support)
tavrel_add_test(saved_searches_tests SOURCES search/saved_searches_tests.cpp search/sosl_screen_fixture.h)
tavrel_add_test(sosl_screen_tests SOURCES search/sosl_screen_tests.cpp search/sosl_screen_fixture.h)
tavrel_add_test(shell_tests SOURCES shell/shell_tests.cpp)
