set(sources
  engine_context.h
  file_dialogs.h
  image_clipboard.h
  plugin_registry.h
  preferences_store.cpp preferences_store.h
  secret_store.cpp secret_store.h
  url_launcher.h
  window_manager.h)
