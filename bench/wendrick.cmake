if(ORVANE_GUI)
  orvane_bench(bench_wendrick
    SOURCES wendrick_bench.cc $<TARGET_OBJECTS:wendrick_frame> $<TARGET_OBJECTS:wendrick_model>
    LIBS ovcanvasqt ovhtmltips ovcommon ovpictures ovplatform Qt6::Widgets)
  target_include_directories(bench_wendrick PRIVATE "${CMAKE_SOURCE_DIR}")
endif()
