# Helpers shared by every folder of the build.
include(GoogleTest)

# A library that programs load by file name: "<name>.so" in bin/<DIR>.
#   orvane_plugin(<target> [DIR <subdir>] [OUTPUT_NAME <name>] SOURCES ... [LIBS ...])
function(orvane_plugin target)
  cmake_parse_arguments(P "" "DIR;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${P_SOURCES})
  set(out "${ORVANE_BIN}")
  if(P_DIR)
    set(out "${ORVANE_BIN}/${P_DIR}")
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${out}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(P_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${P_OUTPUT_NAME}")
  endif()
  target_link_libraries(${target} PRIVATE ${P_LIBS})
endfunction()

# A program of the installed tree: bin/<DIR>/<name>.
function(orvane_program target)
  cmake_parse_arguments(P "" "DIR;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  set(out "${ORVANE_BIN}")
  if(P_DIR)
    set(out "${ORVANE_BIN}/${P_DIR}")
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${out}")
  if(P_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${P_OUTPUT_NAME}")
  endif()
  target_link_libraries(${target} PRIVATE ${P_LIBS})
endfunction()

# A GoogleTest program in build/tests; each case becomes a CTest test.
#   orvane_test(<target> SOURCES ... [LIBS ...] [LABELS ...] [DEPENDS ...])
# Tests see ORVANE_BIN_DIR (the installed tree), ORVANE_SOURCE_DIR and ORVANE_PYTHON.
function(orvane_test target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${P_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    ORVANE_BIN_DIR="${ORVANE_BIN}"
    ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ORVANE_PYTHON="${ORVANE_PYTHON}")
  if(P_DEPENDS)
    add_dependencies(${target} ${P_DEPENDS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${target}."
    PROPERTIES TIMEOUT 600)
  # The labels are set after discovery from the list of discovered tests: passed through
  # PROPERTIES, a list of several labels would be split into separate properties.
  if(P_LABELS)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${P_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# A fuzz target.  In the fuzz build it links libFuzzer; in every other build it is a small
# program that runs each file of its seed corpus once, registered as a test so that the seeds
# keep passing.
#   orvane_fuzz(<name> SOURCES ... [LIBS ...] CORPUS <folder>)
function(orvane_fuzz name)
  cmake_parse_arguments(P "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${P_SOURCES})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  target_link_libraries(fuzz_${name} PRIVATE ${P_LIBS})
  if(ORVANE_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${name} PRIVATE "${CMAKE_SOURCE_DIR}/fuzz/replay_main.cc")
    add_test(NAME fuzz_seeds.${name} COMMAND fuzz_${name} "${P_CORPUS}")
    set_tests_properties(fuzz_seeds.${name} PROPERTIES LABELS "fuzz;asan")
  endif()
endfunction()

# A Google Benchmark program in build/bench.
function(orvane_bench target)
  if(NOT ORVANE_BENCH)
    return()
  endif()
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_link_libraries(${target} PRIVATE ${P_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
