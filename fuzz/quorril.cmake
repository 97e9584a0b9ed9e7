# The data manager's restore of saved data sets and chains from a container.
orvane_fuzz(quorril_restore
  SOURCES "${CMAKE_SOURCE_DIR}/fuzz/quorril_restore_fuzz.cc"
  LIBS Quorril ovplatform
  CORPUS "${CMAKE_SOURCE_DIR}/fuzz/corpus/quorril_restore")
