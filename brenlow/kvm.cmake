# The KVM seat: its tables and configuration files, extender boxes and the
# HDMI input switch, source connection, wall layouts and scenes, previews.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_telnet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcpsocketclinet.cpp
)

box_add_gtest(brenlow_kvm_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_config_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

box_add_gtest(brenlow_kvm_connect_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_connect_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

box_add_gtest(brenlow_kvm_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_layout_test.cpp
  LIBS brenlow_core
  TIMEOUT 180)

box_add_gtest(brenlow_kvm_preview_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_preview_test.cpp
  LIBS brenlow_core
  TIMEOUT 240)

box_add_gtest(brenlow_kvm_extender_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_extender_test.cpp
  LIBS brenlow_core box_platform_testing
  TIMEOUT 300)

box_add_gtest(brenlow_kvm_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_process_test.cpp
  LIBS brenlow_core box_platform_testing
  TIMEOUT 300)
if(TARGET brenlow_kvm_process_test)
  add_dependencies(brenlow_kvm_process_test brenlow)
endif()

# One preview tile against libavcodec, and ten tiles' CPU (a timing harness,
# not a test).
add_executable(brenlow_kvm_preview_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench/kvm_preview_bench.cpp)
target_link_libraries(brenlow_kvm_preview_bench PRIVATE brenlow_core PkgConfig::FFMPEG)
target_include_directories(brenlow_kvm_preview_bench PRIVATE ${PROJECT_SOURCE_DIR}/common)

# Seat boxes as the built program, each run by the box script.
box_add_gtest(brenlow_kvm_seats_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_seats_process_test.cpp
  LIBS brenlow_core rtsp_test_media
  DEPENDS brenlow box-front-end
  TIMEOUT 600)
