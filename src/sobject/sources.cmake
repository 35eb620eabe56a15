set(sources
  query_all.cpp query_all.h
  sobject_describe.cpp sobject_describe.h
  soql_values.cpp soql_values.h)
