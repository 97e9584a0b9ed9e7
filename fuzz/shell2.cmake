# The application shell's readers of outside input: the version note of module files and
# property sheets.
orvane_fuzz(module_version
  SOURCES "${CMAKE_SOURCE_DIR}/fuzz/module_version_fuzz.cc"
  LIBS ovversion
  CORPUS "${CMAKE_SOURCE_DIR}/fuzz/corpus/module_version")
orvane_fuzz(property_sheet
  SOURCES "${CMAKE_SOURCE_DIR}/fuzz/property_sheet_fuzz.cc"
  LIBS ovpropgridcore
  CORPUS "${CMAKE_SOURCE_DIR}/fuzz/corpus/property_sheet")
