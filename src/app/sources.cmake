set(sources
  service_factories.cpp
  services.cpp services.h
  tavrel_app.cpp tavrel_app.h)
