set(sources
  tavrel_app.cpp tavrel_app.h)
