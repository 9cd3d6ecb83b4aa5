# Timing harness, not a test: serial fan-out to TCP clients and a controller
# beside socat relaying the same line.
if(BOX_TESTS)
  add_executable(quillon_fanout_bench ${CMAKE_CURRENT_LIST_DIR}/bench/fanout_bench.cpp)
  target_link_libraries(quillon_fanout_bench PRIVATE box_platform_testing box_testing)
  add_dependencies(quillon_fanout_bench quillon)
endif()
