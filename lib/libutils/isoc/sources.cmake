kernel_sources(
  bget.cpp
  bget_malloc.cpp
  malloc.cpp
  bisect.cpp
  string.cpp
  strtoul.cpp
  qsort.cpp)
