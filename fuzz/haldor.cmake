# The stored-data source's file readers: capture files, frame files and data exports.
orvane_fuzz(haldor_capture
  SOURCES haldor_files_fuzz.cc
  LIBS haldor_core
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/haldor_capture")
orvane_fuzz(haldor_frame
  SOURCES haldor_files_fuzz.cc
  LIBS haldor_core
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/haldor_frame")
target_compile_definitions(fuzz_haldor_frame PRIVATE HALDOR_FUZZ_FRAMES=1)
orvane_fuzz(haldor_export
  SOURCES haldor_export_fuzz.cc
  LIBS haldor_core Quorril
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/haldor_export")
