# The data exporter (loaded by name) over 10^8 samples of the data manager, against plain loops
# that write the same bytes and rows.
orvane_bench(skavren_bench
  SOURCES skavren_bench.cc
  LIBS ovplatform)
if(TARGET skavren_bench)
  target_include_directories(skavren_bench PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(skavren_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(skavren_bench Quorril Skavren)
endif()
