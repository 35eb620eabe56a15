set(sources
  background.cpp background.h
  case_blind.cpp case_blind.h
  detached.cpp detached.h
  errors.cpp errors.h
  form_encoding.cpp form_encoding.h
  freed_memory.cpp freed_memory.h
  json.cpp json.h
  json_document_builder.h
  json_events.h
  json_member.h
  json_writer.h
  leftover_files.cpp leftover_files.h
  received_file.cpp received_file.h
  text_cut.cpp text_cut.h
  url_helpers.cpp url_helpers.h)
