set(sources
  compare_common.cpp compare_common.h
  object_diff.cpp object_diff.h
  permission_set_diff.cpp permission_set_diff.h)
