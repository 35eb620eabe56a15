set(sources
  diagram_export.cpp diagram_export.h
  fields_dialog.cpp fields_dialog.h
  star_diagram_view.cpp star_diagram_view.h
  star_graph.cpp star_graph.h
  star_image.cpp star_image.h
  star_layout.cpp star_layout.h
  star_paint.cpp star_paint.h
  star_text.cpp star_text.h)
