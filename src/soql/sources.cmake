set(sources
  query_controller.cpp query_controller.h
  query_page_reader.cpp query_page_reader.h
  query_service.cpp query_service.h
  saved_queries_controller.cpp saved_queries_controller.h
  soql_formatter.cpp soql_formatter.h
  soql_highlighter.cpp soql_highlighter.h)
