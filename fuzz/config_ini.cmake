# The reader of "config.ini"-style settings files.
orvane_fuzz(config_ini
  SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/config_ini_fuzz.cc"
  LIBS ovplatform
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/config_ini")
