set(sources
  record_deletion.cpp record_deletion.h
  results_toolbar.cpp results_toolbar.h)
