# The KVM seat's receivers (seat commands, control right announcements, the
# OSD entry) and what they send, in brenlow/kvm/.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_mouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_osd_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_right.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_seat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_senders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_replies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_pointer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_osd_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_receiver.cpp
)

box_add_gtest(brenlow_kvm_keys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_keys_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_kvm_pointer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_mouse_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_osd_entry_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_right_test.cpp
  LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_kvm_receiver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_receiver_test.cpp
  LIBS brenlow_core TIMEOUT 240)
box_add_gtest(brenlow_kvm_dialogue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_dialogue_test.cpp
  LIBS brenlow_core TIMEOUT 240)
# Pointer latency benchmark; built on request, never run by CTest.
add_executable(brenlow_kvm_pointer_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/kvm/bench/kvm_pointer_bench.cpp)
target_link_libraries(brenlow_kvm_pointer_bench PRIVATE brenlow_core)
box_add_gtest(brenlow_kvm_pointer_actions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_pointer_actions_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_hit_areas_test.cpp
  LIBS brenlow_core TIMEOUT 240)
box_add_gtest(brenlow_kvm_extender_road_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_extender_road_test.cpp
  LIBS brenlow_core box_platform_testing TIMEOUT 240)
