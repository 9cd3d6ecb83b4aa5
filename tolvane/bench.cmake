# Timing harness, not a test: absolute frames at 125 Hz through tolvane to
# its UART beside socat relaying the same datagrams to a pseudo-terminal.
if(BOX_TESTS)
  add_executable(tolvane_abs_frame_bench ${CMAKE_CURRENT_LIST_DIR}/bench/abs_frame_bench.cpp)
  target_link_libraries(tolvane_abs_frame_bench PRIVATE box_platform_testing box_testing)
  add_dependencies(tolvane_abs_frame_bench tolvane)
endif()
