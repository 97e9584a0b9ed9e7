# The pulse-width statistics (loaded by name) over 10^8 runs of the data manager, against a bare
# loop over the same arrays.
orvane_bench(dumvar_bench
  SOURCES dumvar_bench.cc
  LIBS ovplatform)
if(TARGET dumvar_bench)
  target_include_directories(dumvar_bench PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(dumvar_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(dumvar_bench Quorril Dumvar)
endif()
