set(sources
  compare_common.cpp compare_common.h
  object_compare_requests.cpp object_compare_requests.h
  object_diff.cpp object_diff.h
  permission_set_diff.cpp permission_set_diff.h
  permission_set_requests.cpp permission_set_requests.h)
