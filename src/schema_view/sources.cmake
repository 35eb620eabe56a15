set(sources
  fields_dialog.cpp fields_dialog.h
  star_diagram_view.cpp star_diagram_view.h)
