# Fuzz targets. Each target is one LLVMFuzzerTestOneInput in a source of
# its own, beside the code it feeds, with its seed inputs in
# fuzz/<name>_corpus/ and the inputs that once broke it in
# fuzz/<name>_crashes/ next to it.
#
# box_add_fuzz(<name> SOURCES <files...> [LIBS <libs...>])
#
# In the clang fuzz build (BOX_FUZZ) it makes the libFuzzer program <name>
# and lists it in ${PROJECT_BINARY_DIR}/fuzz_targets.txt for
# tools/run-fuzz.sh. In the test build (BOX_TESTS) the same entry point is
# linked with our own replay main instead and registered as a CTest entry
# that feeds it the corpus and every kept crash input, so the GCC sanitizer
# build checks them on every run without clang.
set(BOX_FUZZ_LIST ${PROJECT_BINARY_DIR}/fuzz_targets.txt)
if(BOX_FUZZ)
  file(WRITE ${BOX_FUZZ_LIST} "")
  add_custom_target(box_fuzzers)
endif()

function(box_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_corpus)
  set(crashes ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_crashes)
  if(BOX_FUZZ)
    add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS} box_fuzzing)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(box_fuzzers ${name})
    file(APPEND ${BOX_FUZZ_LIST} "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${corpus} ${crashes}\n")
  elseif(BOX_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/common/testing/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} box_fuzzing)
    add_test(NAME ${name}_replay
             COMMAND ${PROJECT_SOURCE_DIR}/tools/netns-exec.sh $<TARGET_FILE:${name}_replay> ${corpus} ${crashes}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300 LABELS fuzz_replay)
  endif()
endfunction()
