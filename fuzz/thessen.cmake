# The logic analyzer module's bus assignment as a project file brings it ("Thessen.xml") and
# the bus mask texts in it.
orvane_fuzz(thessen_assignment
  SOURCES thessen_assignment_fuzz.cc
  LIBS thessen_core
  CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/thessen_assignment")
