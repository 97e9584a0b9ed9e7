# The list controls' texts: configuration, rows, cell updates and menus.
orvane_fuzz(list_texts
  SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/list_texts_fuzz.cc"
  LIBS ovlisttexts
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/list_texts")
