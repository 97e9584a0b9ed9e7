orvane_fuzz(server_commands
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/server_commands.cc
  LIBS tessaly_core
  CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/server_commands)
