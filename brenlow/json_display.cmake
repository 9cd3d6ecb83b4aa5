# Tests of the JSON dialect's decoder, display, base-map, audio-setting,
# HDMI audio test and subtitle commands (the handlers are listed in
# commandmap.cmake).
box_add_gtest(brenlow_json_cmd_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_display_test.cpp LIBS brenlow_core TIMEOUT 120)
# The same commands in the running program, read off the stand-in monitor.
box_add_gtest(brenlow_json_cmd_display_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_display_process_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 180)
if(TARGET brenlow_json_cmd_display_process_test)
  add_dependencies(brenlow_json_cmd_display_process_test brenlow)
endif()
