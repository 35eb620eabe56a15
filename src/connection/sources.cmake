set(sources
  salesforce_connection.cpp salesforce_connection.h)
