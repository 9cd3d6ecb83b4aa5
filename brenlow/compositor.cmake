# The display compositor: rectangle algebra, window layering into cuts,
# frame operations, scaler windows, the display loop with its window-map
# pickup, the decoder feeding threads, the frame-clock follower, and the
# least of the KVM seat that the loop calls.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hi_rect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_cut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_feed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm.cpp
)

box_add_gtest(brenlow_comp_geometry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/comp_geometry_test.cpp
  LIBS brenlow_core
  TIMEOUT 60)

box_add_gtest(brenlow_comp_frame_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/comp_frame_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

box_add_gtest(brenlow_comp_loop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/comp_loop_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

# Composition time per sync against the frame period (a timing harness, not
# a test).
add_executable(brenlow_comp_compose_bench ${CMAKE_CURRENT_LIST_DIR}/tests/comp_compose_bench.cpp)
target_link_libraries(brenlow_comp_compose_bench PRIVATE brenlow_core)
