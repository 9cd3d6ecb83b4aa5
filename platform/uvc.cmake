# The V4L2 node seam and the stand-in USB camera behind it.
target_sources(box_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/uvc_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uvc_camera.cpp
)

box_add_gtest(platform_uvc_camera_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/uvc_camera_test.cpp
  LIBS box_platform
  TIMEOUT 60)
