# The chart view: reading a pulse-width result of 10^4 to 10^6 rows whole and grown by a
# thousand rows, against copying its text; drawing it (the installed Views/Aubrel.so, offscreen)
# at 10^6 rows against 10^5, and against giving the line every row.
if(ORVANE_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Charts)
  orvane_bench(aubrel_bench SOURCES aubrel_bench.cc LIBS ovaubrel ovplatform Qt6::Widgets
    Qt6::Charts)
  if(TARGET aubrel_bench)
    target_include_directories(aubrel_bench PRIVATE "${CMAKE_SOURCE_DIR}")
    target_compile_definitions(aubrel_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}")
    add_dependencies(aubrel_bench Aubrel)
  endif()
endif()
