set(sources
  gzip_inflater.cpp gzip_inflater.h
  http1_exchange.cpp http1_exchange.h
  http1_reader.cpp http1_reader.h
  http_client.cpp http_client.h
  rest_error.cpp rest_error.h)
