# USB-camera mode: V4L2 capture, the camera's media path and its senders.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/uvc_v4l2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uvc_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uvc_senders.cpp
)
list(APPEND BRENLOW_CORE_LIBS crtsps)

box_add_gtest(brenlow_uvc_capture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/uvc_capture_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

box_add_gtest(brenlow_uvc_stream_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/uvc_stream_test.cpp
  LIBS brenlow_core
  TIMEOUT 180
  HEAVY)
