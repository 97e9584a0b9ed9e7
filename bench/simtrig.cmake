orvane_bench(bench_simtrig SOURCES simtrig_bench.cc LIBS ovsim)
if(TARGET bench_simtrig)
  # The programs come from the trigger compiler of the build.
  target_compile_definitions(bench_simtrig PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(bench_simtrig Trigger)
endif()
