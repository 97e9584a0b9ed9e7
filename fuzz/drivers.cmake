orvane_fuzz(driver_params
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/driver_params_fuzz.cc
  LIBS ovdriver_core
  CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/driver_params)
orvane_fuzz(sample_memory
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/sample_memory_fuzz.cc
  LIBS ovdriver_core
  CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/sample_memory)
orvane_fuzz(simulator_script
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/simulator_script_fuzz.cc
  LIBS ovsim
  CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/simulator_script)
orvane_fuzz(driver_texts
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/driver_texts_fuzz.cc
  LIBS ovdriver_core
  CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/driver_texts)
