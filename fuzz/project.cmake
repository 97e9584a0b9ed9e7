# Opening a project file: its relation and bus-selection streams.
orvane_fuzz(project_file
  SOURCES project_file_fuzz.cc
  LIBS orvane_project
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/project_file")
