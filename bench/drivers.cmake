orvane_bench(bench_drivers SOURCES drivers_bench.cc LIBS ovdriver_core ovsim)
if(TARGET bench_drivers)
  # The read-out into a data set of the data manager library of the build.
  target_compile_definitions(bench_drivers PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(bench_drivers Quorril)
endif()
