set(sources
  cell_format.cpp cell_format.h
  grid_engine.cpp grid_engine.h)
