# The XML loader (texts, stream texts and file bytes) and the time-text parser.
orvane_fuzz(xml_load
  SOURCES "${CMAKE_SOURCE_DIR}/fuzz/xml_load_fuzz.cc"
  LIBS ovcommon
  CORPUS "${CMAKE_SOURCE_DIR}/fuzz/corpus/xml_load")
orvane_fuzz(time_text
  SOURCES "${CMAKE_SOURCE_DIR}/fuzz/time_text_fuzz.cc"
  LIBS ovcommon
  CORPUS "${CMAKE_SOURCE_DIR}/fuzz/corpus/time_text")
