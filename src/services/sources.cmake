set(sources
  service_factories.cpp
  services.cpp services.h)
