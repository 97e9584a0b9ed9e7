# The framework's parsers of typed-in and stored texts.
orvane_fuzz(masked_value
  SOURCES masked_value_fuzz.cc
  LIBS orvane_framework
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/masked_value")
orvane_fuzz(framework_texts
  SOURCES framework_texts_fuzz.cc
  LIBS orvane_framework
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/framework_texts")
