set(sources
  record_details_dialog.cpp record_details_dialog.h
  results_grid.cpp results_grid.h
  results_grid_body.cpp results_grid_body.h
  results_grid_detail.h
  results_grid_header.cpp results_grid_header.h
  results_grid_paint.cpp results_grid_paint.h)
