# Test helpers shared by every folder.
#
# box_add_gtest(<name> SOURCES <files...> [LIBS <libs...>] [DEPENDS <targets...>]
#               [TIMEOUT <s>] [HEAVY])
# builds one GoogleTest executable and registers it as one CTest entry.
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
  cmake_parse_arguments(T "HEAVY" "TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} box_testing GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tools/netns-exec.sh $<TARGET_FILE:${name}>
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "BOX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR};BOX_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(T_HEAVY)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK box_realtime_media)
  endif()
endfunction()
