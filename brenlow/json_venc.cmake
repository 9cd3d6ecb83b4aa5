# Tests of the JSON encoder stream, multicast and snapshot commands (the
# handlers are listed with the dispatcher in commandmap.cmake).
box_add_gtest(brenlow_json_cmd_venc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_venc_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

# The encode-mode suite plays the rebuilt streams with ffprobe through the
# RTSP tests' helpers.
box_add_gtest(brenlow_json_cmd_venc_encode_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_venc_encode_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 240
  HEAVY)
# The process test runs the program itself in encode mode.
box_add_gtest(brenlow_json_cmd_venc_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_venc_process_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 240)
if(TARGET brenlow_json_cmd_venc_process_test)
  add_dependencies(brenlow_json_cmd_venc_process_test brenlow)
endif()
