# The mark and alias streams as a project file or a ".mrk" / ".als" file brings them.
orvane_fuzz(mark_alias_streams
  SOURCES mark_alias_streams_fuzz.cc
  LIBS orvane_analysis
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/mark_alias_streams")
