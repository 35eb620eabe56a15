set(sources
  diagram_export.cpp diagram_export.h
  schema_requests.cpp schema_requests.h
  star_graph.cpp star_graph.h
  star_image.cpp star_image.h
  star_layout.cpp star_layout.h
  star_paint.cpp star_paint.h
  star_text.cpp star_text.h)
