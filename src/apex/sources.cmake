set(sources
  apex_controller.cpp apex_controller.h
  apex_highlighter.cpp apex_highlighter.h
  apex_service.cpp apex_service.h
  saved_apex_controller.cpp saved_apex_controller.h)
