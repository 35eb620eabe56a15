set(sources
  index_detail.h
  json_document_index.cpp json_document_index.h
  json_index_builder.cpp json_index_builder.h
  json_lines.cpp json_lines.h
  json_open_part_reader.cpp
  json_open_paths.cpp json_open_paths.h
  json_text_reader.cpp)
