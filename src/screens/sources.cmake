# The screens, one folder a tab or a piece several tabs share.
set(sources
  apex/apex_code_editor.cpp apex/apex_code_editor.h
  apex/apex_screen.cpp apex/apex_screen.h
  compare/compare_screen.cpp compare/compare_screen.h
  compare/compare_tab.cpp compare/compare_tab.h
  compare/compare_tab_view.cpp compare/compare_tab_view.h
  compare/permission_set_compare_screen.cpp compare/permission_set_compare_screen.h
  connections/connection_editor_dialog.cpp connections/connection_editor_dialog.h
  connections/connection_groups.cpp connections/connection_groups.h
  connections/connections_screen.cpp connections/connections_screen.h
  import/import_mapping_card.cpp import/import_mapping_card.h
  import/import_preview_card.cpp import/import_preview_card.h
  import/import_results_card.cpp import/import_results_card.h
  import/import_screen.cpp import/import_screen.h
  import/saved_mapping_dialogs.cpp import/saved_mapping_dialogs.h
  query/query_screen.cpp query/query_screen.h
  query/saved_query_dialogs.cpp query/saved_query_dialogs.h
  schema/schema_screen.cpp schema/schema_screen.h
  search/saved_search_dialogs.cpp search/saved_search_dialogs.h
  search/sosl_screen.cpp search/sosl_screen.h
  settings/settings_screen.cpp settings/settings_screen.h
  shell/root_shell.cpp shell/root_shell.h
  shell/tab_pages.cpp
  workspace/workspace_controls.cpp workspace/workspace_controls.h
  workspace/workspace_screen.cpp workspace/workspace_screen.h
  workspace/workspace_tab.cpp workspace/workspace_tab.h)
