# Software media platform: system layer, buffers, scaler, display with
# write-back and vertical sync, drawing engines, regions, HDMI, framebuffer
# and the board devices.
target_sources(box_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mpp_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpp_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_vb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rgn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vgs_ive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hdmi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_comm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_file.cpp
)
target_link_libraries(box_platform PUBLIC PkgConfig::FFMPEG)

box_add_gtest(platform_mpp_sys_vb_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpp_sys_vb_test.cpp LIBS box_platform TIMEOUT 60)
box_add_gtest(platform_mpp_vpss_vo_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpp_vpss_vo_test.cpp LIBS box_platform TIMEOUT 60)
box_add_gtest(platform_mpp_engines_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpp_engines_test.cpp LIBS box_platform TIMEOUT 60)
box_add_gtest(platform_mpp_devices_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpp_devices_test.cpp LIBS box_platform TIMEOUT 60)
box_add_gtest(platform_mpp_monitor_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpp_monitor_test.cpp LIBS box_platform TIMEOUT 60)
box_add_gtest(platform_mpp_pixels_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpp_pixels_test.cpp LIBS box_platform TIMEOUT 60)

# Timing harness, not a test: prints milliseconds per composed frame.
add_executable(platform_mpp_benchmark ${CMAKE_CURRENT_LIST_DIR}/bench/compose_bench.cpp)
target_link_libraries(platform_mpp_benchmark PRIVATE box_platform)
