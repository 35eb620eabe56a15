set(sources
  app_settings.cpp app_settings.h
  auth_controller.cpp auth_controller.h
  connection_health_controller.cpp connection_health_controller.h
  connections_controller.cpp connections_controller.h
  org_access.cpp org_access.h
  run_guards.h
  saved_items_controller.cpp saved_items_controller.h
  saved_items_store.h
  window_prefs.cpp window_prefs.h)
