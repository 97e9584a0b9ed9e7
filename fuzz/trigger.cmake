orvane_fuzz(trigger
  SOURCES "${CMAKE_SOURCE_DIR}/fuzz/trigger_fuzz.cc"
  LIBS tlcompiler
  CORPUS "${CMAKE_SOURCE_DIR}/fuzz/corpus/trigger")
