# The processors on their hot paths, through the data manager's chained readers, against plain
# loops over the same runs.
orvane_bench(processors_bench
  SOURCES processors_bench.cc
  LIBS ovplatform)
if(TARGET processors_bench)
  target_include_directories(processors_bench PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(processors_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(processors_bench Quorril Marrisk Crandel)
endif()
