# Fuzz targets of the parsers that read outside input (docs/fuzzing.md).
#
# tallowin_fuzz_target(NAME name SOURCES ... DEPS ...
#                      [CORPUS folder] [RUNS n] [OPTIONS -flag=value ...])
#
# Defines the executable fuzz_<name> from SOURCES, which define
# LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize), linked with
# the project's libraries in DEPS. CORPUS is the seed corpus (default
# tests/fuzz/corpus/<name>); RUNS the number of runs of the regression check
# (default 20000); OPTIONS further libFuzzer flags for every run of the target
# (for example -max_len=65536 or -detect_leaks=0).
#
# With TALLOWIN_FUZZ (clang) the target is a libFuzzer program under the
# address and undefined-behaviour sanitizers, and the test fuzz.<name> runs it
# over its corpus and RUNS more inputs (tests/fuzz/regress.sh). Without it the
# same source is linked with a replay driver (tests/fuzz/replay_main.cc), and
# the test fuzz_replay.<name> runs every input of the corpus once: the normal
# and the sanitizer builds replay the corpora too.
#
# The target is also added to the custom target `fuzz_targets`, and its
# name, binary, corpus and options are recorded in fuzz-targets.txt in the
# build folder, which scripts/fuzz reads.

set(TALLOWIN_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)

function(tallowin_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS;RUNS" "SOURCES;DEPS;OPTIONS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${TALLOWIN_FUZZ_DIR}/corpus/${F_NAME})
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  if(NOT IS_DIRECTORY ${F_CORPUS})
    message(FATAL_ERROR "fuzz target ${F_NAME}: no corpus folder ${F_CORPUS}")
  endif()
  set(target fuzz_${F_NAME})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_DEPS})
  target_include_directories(${target} PRIVATE ${TALLOWIN_FUZZ_DIR})
  if(TALLOWIN_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_test(NAME fuzz.${F_NAME}
      COMMAND ${TALLOWIN_FUZZ_DIR}/regress.sh $<TARGET_FILE:${target}> ${F_CORPUS} ${F_RUNS} ${F_OPTIONS})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "fuzz")
  else()
    target_sources(${target} PRIVATE ${TALLOWIN_FUZZ_DIR}/replay_main.cc)
    add_test(NAME fuzz_replay.${F_NAME} COMMAND ${target} ${F_CORPUS})
    set_tests_properties(fuzz_replay.${F_NAME} PROPERTIES LABELS "unit;fuzz")
  endif()
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${target})
  string(REPLACE ";" " " options "${F_OPTIONS}")
  set_property(GLOBAL APPEND PROPERTY TALLOWIN_FUZZ_LINES
    "${F_NAME}\t$<TARGET_FILE:${target}>\t${F_CORPUS}\t${options}")
endfunction()

# Writes fuzz-targets.txt once every target is defined (called at the end of
# the top-level CMakeLists.txt).
function(tallowin_fuzz_write_list)
  get_property(lines GLOBAL PROPERTY TALLOWIN_FUZZ_LINES)
  string(REPLACE ";" "\n" text "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}\n")
endfunction()
