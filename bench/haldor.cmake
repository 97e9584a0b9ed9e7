# The stored-data source's load of a capture file against appending the same runs.
orvane_bench(bench_haldor SOURCES haldor_bench.cc LIBS Quorril ovcommon ovplatform)
if(TARGET bench_haldor)
  target_include_directories(bench_haldor PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/bench")
  target_compile_definitions(bench_haldor PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(bench_haldor Haldor)
endif()
