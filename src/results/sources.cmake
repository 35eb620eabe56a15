set(sources
  exporters.cpp exporters.h
  raw_responses.cpp raw_responses.h
  record_flattening.cpp record_flattening.h
  record_links.cpp record_links.h
  result_row.cpp result_row.h
  results_origin.cpp results_origin.h
  save_file.cpp save_file.h)
