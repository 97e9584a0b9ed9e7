# The decoders through build/tools/ovdecode against sigrok-cli on the same captures.
orvane_bench(decoders_bench
  SOURCES decoders_bench.cc
  LIBS ovdecode_core)
if(TARGET decoders_bench)
  target_include_directories(decoders_bench PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(decoders_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  get_property(decoders GLOBAL PROPERTY ORVANE_DECODER_TARGETS)
  add_dependencies(decoders_bench ovdecode Quorril Fennick ${decoders})
endif()
