set(sources
  colors.h
  document_highlighter.cpp document_highlighter.h
  icons.cpp icons.h
  type_scale.h)
