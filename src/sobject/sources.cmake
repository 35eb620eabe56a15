set(sources
  sobject_describe.cpp sobject_describe.h
  soql_values.cpp soql_values.h)
