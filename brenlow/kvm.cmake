# The KVM seat: its tables and configuration files, extender boxes and the
# HDMI input switch, source connection, wall layouts and scenes, previews.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_config.cpp
)

box_add_gtest(brenlow_kvm_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_config_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
