set(sources
  apex_code_editor.cpp apex_code_editor.h
  apex_screen.cpp apex_screen.h
  compare_screen.cpp compare_screen.h
  compare_tab.cpp compare_tab.h
  compare_tab_view.cpp compare_tab_view.h
  connection_editor_dialog.cpp connection_editor_dialog.h
  connection_groups.cpp connection_groups.h
  connections_screen.cpp connections_screen.h
  import_mapping_card.cpp import_mapping_card.h
  import_preview_card.cpp import_preview_card.h
  import_results_card.cpp import_results_card.h
  import_screen.cpp import_screen.h
  permission_set_compare_screen.cpp permission_set_compare_screen.h
  query_screen.cpp query_screen.h
  root_shell.cpp root_shell.h
  saved_mapping_dialogs.cpp saved_mapping_dialogs.h
  saved_query_dialogs.cpp saved_query_dialogs.h
  saved_search_dialogs.cpp saved_search_dialogs.h
  schema_screen.cpp schema_screen.h
  settings_screen.cpp settings_screen.h
  sosl_screen.cpp sosl_screen.h
  tab_pages.cpp
  workspace_controls.cpp workspace_controls.h
  workspace_screen.cpp workspace_screen.h
  workspace_tab.cpp workspace_tab.h)
