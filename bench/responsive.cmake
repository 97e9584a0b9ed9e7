# Painting the waveform frame (with the row painters) while a decoder and the logic finder work
# over a capture of 10^8 samples, against the same paints with the workers idle.
if(ORVANE_GUI)
  orvane_bench(responsive_bench
    SOURCES responsive_bench.cc $<TARGET_OBJECTS:cindral_core> $<TARGET_OBJECTS:wendrick_frame>
            $<TARGET_OBJECTS:wendrick_model>
    LIBS ovsim ovdecode_core orvane_framework ovcanvasqt ovhtmltips ovpictures ovcommon ovplatform
         Qt6::Widgets Threads::Threads)
  target_include_directories(responsive_bench PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(responsive_bench PRIVATE ORVANE_BIN_DIR="${ORVANE_BIN}" QT_NO_KEYWORDS)
  get_property(decoders GLOBAL PROPERTY ORVANE_DECODER_TARGETS)
  add_dependencies(responsive_bench Quorril Marrisk Fennick Crandel Yarvik ${decoders})
endif()
