# From Run to the screen on the simulated analyzer (a driver of the build, the device server,
# the data manager, the bus split, the UART decoder with the decoded-data index and the row
# painters), each stage against memcpy of the sample memory.
if(ORVANE_GUI)
  orvane_bench(capture_bench
    SOURCES capture_bench.cc $<TARGET_OBJECTS:cindral_core>
    LIBS ovdriver_core ovsim quillan_client tessaly_core ovdecode_core ovcanvasqt ovcommon ovplatform
         Qt6::Gui Threads::Threads GTest::gtest)
  target_include_directories(capture_bench PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(capture_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}" QT_NO_KEYWORDS)
  get_property(decoders GLOBAL PROPERTY ORVANE_DECODER_TARGETS)
  add_dependencies(capture_bench ${ORVANE_DRIVER_LIBRARIES} driver_images Tessaly Quillan Torvik
                   Grendal Quorril Marrisk Fennick Trigger ${decoders})
endif()
