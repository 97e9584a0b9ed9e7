# The logic finder (loaded by name) over 10^8 runs of the data manager, against the data
# manager's own NextRun walk over the same data set.
orvane_bench(yarvik_bench
  SOURCES yarvik_bench.cc
  LIBS orvane_framework ovplatform)
if(TARGET yarvik_bench)
  target_include_directories(yarvik_bench PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(yarvik_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(yarvik_bench Quorril Yarvik)
endif()
