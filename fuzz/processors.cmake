# The processors' configuration texts and the source descriptions they read (both come from
# project files and from other modules).
orvane_fuzz(processor_config
  SOURCES processor_config_fuzz.cc
  LIBS marrisk_core fennick_core crandel_core bexlan_core
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/processor_config")
# The processors reach the data manager beside the program: the build's installed tree.
target_compile_definitions(fuzz_processor_config PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
add_dependencies(fuzz_processor_config Quorril)
