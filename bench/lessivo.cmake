if(ORVANE_GUI)
  orvane_bench(bench_lessivo
    SOURCES lessivo_bench.cc $<TARGET_OBJECTS:cindral_core>
    LIBS ovcanvasqt ovcommon ovplatform Qt6::Gui Threads::Threads GTest::gtest)
  target_include_directories(bench_lessivo PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(bench_lessivo PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
  add_dependencies(bench_lessivo Quorril Marrisk Crandel Fennick)
endif()
