set(sources
  json_line_list.cpp json_line_list.h
  json_tree_viewer.cpp json_tree_viewer.h
  raw_json_dialog.cpp raw_json_dialog.h)
