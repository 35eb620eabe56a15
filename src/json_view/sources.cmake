set(sources
  json_index_builder.cpp json_index_builder.h
  json_tree_viewer.cpp json_tree_viewer.h
  raw_json_dialog.cpp raw_json_dialog.h)
