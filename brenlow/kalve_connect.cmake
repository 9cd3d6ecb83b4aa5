# KALVe encoder connection, stream relay set and subtitle relay: through the
# dispatcher and UDP on loopback, with the box's own RTSP server and media
# made by ffmpeg for the streams.
box_add_gtest(brenlow_kalve_cmd_connect_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_connect_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 180)
# Through the real command queue: the subtitle relay back into the JSON
# dialect (its own program, as the receiver makes the process-wide
# dispatchers), and the encoder connection with the brenlow program itself.
box_add_gtest(brenlow_kalve_cmd_connect_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_connect_queue_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 120)
if(TARGET brenlow_kalve_cmd_connect_queue_test)
  add_dependencies(brenlow_kalve_cmd_connect_queue_test brenlow)
endif()
