# The KVM seat's receivers (seat commands, control right announcements, the
# OSD entry) and what they send, in brenlow/kvm/.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_keys.cpp
)

box_add_gtest(brenlow_kvm_keys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_keys_test.cpp LIBS brenlow_core TIMEOUT 60)
