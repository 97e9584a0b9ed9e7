# The bus assignment document as a ".bus" file or a module brings it.
if(TARGET vestrel_model)
  orvane_fuzz(vestrel_document
    SOURCES vestrel_document_fuzz.cc
    LIBS vestrel_model
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/vestrel_document")
endif()
