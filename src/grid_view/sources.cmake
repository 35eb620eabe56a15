set(sources
  record_details_dialog.cpp record_details_dialog.h
  results_grid.cpp results_grid.h
  results_grid_paint.cpp results_grid_paint.h)
