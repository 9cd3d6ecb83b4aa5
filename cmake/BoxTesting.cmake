# Test helpers shared by every folder.
#
# box_add_gtest(<name> SOURCES <files...> [LIBS <libs...>] [DEPENDS <targets...>]
#               [TIMEOUT <s>] [HEAVY] [ENV <NAME=value...>] [CASES <suite.case...>])
# builds one GoogleTest executable and registers it as one CTest entry.
# ENV adds variables to the suite's environment. CASES registers one entry
# per listed test (<name>_<case>) instead, so that long cases of one
# executable run side by side and each keeps the whole time limit.
# DEPENDS names the programs a suite starts, so they are built first; with
# the suites off it does nothing, so a release build never names a test.
# HEAVY marks suites that keep software encoders busy in real time; they
# take turns, so that a parallel run never starves their media clocks.
# Every entry runs in a network namespace of its own that has only
# loopback (with multicast routed onto it), so suites can bind the
# system's fixed ports side by side and nothing can leave the machine.
if(BOX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

function(box_add_gtest name)
  if(NOT BOX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "HEAVY" "TIMEOUT" "SOURCES;LIBS;DEPENDS;ENV;CASES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} box_testing GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(entries ${name})
  set(filters "")
  if(T_CASES)
    set(entries "")
    foreach(c ${T_CASES})
      string(REPLACE "." "_" entry "${name}_${c}")
      list(APPEND entries ${entry})
      list(APPEND filters "--gtest_filter=${c}")
    endforeach()
  endif()
  set(env "BOX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}" "BOX_BUILD_DIR=${PROJECT_BINARY_DIR}" ${T_ENV})
  foreach(entry ${entries})
    set(filter "")
    if(T_CASES)
      list(FIND entries ${entry} i)
      list(GET filters ${i} filter)
    endif()
    add_test(NAME ${entry}
             COMMAND ${PROJECT_SOURCE_DIR}/tools/netns-exec.sh $<TARGET_FILE:${name}> ${filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${entry} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_HEAVY)
      set_tests_properties(${entry} PROPERTIES RESOURCE_LOCK box_realtime_media)
    endif()
  endforeach()
endfunction()
