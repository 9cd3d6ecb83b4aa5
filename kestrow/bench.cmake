# Timing harness, not a test: mouse event-to-datagram latency of kestrow
# beside a bare forwarder on the same stand-in device.
if(BOX_TESTS)
  add_executable(kestrow_mouse_latency_bench ${CMAKE_CURRENT_LIST_DIR}/bench/mouse_latency_bench.cpp)
  target_link_libraries(kestrow_mouse_latency_bench PRIVATE box_platform_testing box_testing)
  add_dependencies(kestrow_mouse_latency_bench kestrow)
endif()
