# Readers of the storage library: zip archives and compound files.
orvane_fuzz(storage_zip SOURCES storage_zip_fuzz.cc LIBS storage_objects
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/storage_zip")
orvane_fuzz(storage_cfb SOURCES storage_cfb_fuzz.cc LIBS storage_objects
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/storage_cfb")
