# The loaders of the user's files, on files on disk as the program reads them: ".trig", ".bus",
# ".mrk" and ".als" files (their one stream is the input) and the XML files of the settings
# folder (the whole file).  Their seeds are written by orvane_seed_writer with the system's
# own writers.
orvane_fuzz(trig_file
  SOURCES trig_file_fuzz.cc
  LIBS braxel_core Storage
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/trig_file")
orvane_fuzz(bus_file
  SOURCES bus_file_fuzz.cc
  LIBS vestrel_model Storage
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/bus_file")
orvane_fuzz(table_files
  SOURCES table_files_fuzz.cc
  LIBS orvane_analysis Storage
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/table_files")
orvane_fuzz(settings_file
  SOURCES settings_file_fuzz.cc
  LIBS ovshellcore ovcommon
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/settings_file")

if(NOT ORVANE_FUZZ)
  # Writes the seeds above (run by hand: build/fuzz/orvane_seed_writer fuzz/corpus).
  add_executable(orvane_seed_writer seed_writer.cc)
  set_target_properties(orvane_seed_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  target_link_libraries(orvane_seed_writer PRIVATE orvane_analysis braxel_core vestrel_model
    ovshellcore Storage ovcommon ovplatform)
  target_include_directories(orvane_seed_writer PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(orvane_seed_writer PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
endif()
