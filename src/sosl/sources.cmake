set(sources
  saved_sosl_controller.cpp saved_sosl_controller.h
  sosl_controller.cpp sosl_controller.h
  sosl_formatter.cpp sosl_formatter.h
  sosl_highlighter.cpp sosl_highlighter.h
  sosl_service.cpp sosl_service.h)
