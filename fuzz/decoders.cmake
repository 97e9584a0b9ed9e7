# The protocol decoders over random captures and settings, loaded from the build's installed
# tree as their host loads them.
orvane_fuzz(decoders
  SOURCES decoders_fuzz.cc
  LIBS ovdecode_core
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/decoders")
target_compile_definitions(fuzz_decoders PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
get_property(decoders GLOBAL PROPERTY ORVANE_DECODER_TARGETS)
add_dependencies(fuzz_decoders Quorril Fennick ${decoders})
