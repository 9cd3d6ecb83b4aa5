# Encode mode: the audio helpers and mixer with the G.711 tables, stream
# packets and snapshot datagrams, and the engine's audio capture, encoder
# channels, snapshots and HDMI input monitor.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hi35xx_comm_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encode_packets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_venc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_snap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_hdmi.cpp
)
list(APPEND BRENLOW_CORE_LIBS crtsps)

# The tests make their media with ffmpeg through the RTSP tests' helpers.
box_add_gtest(brenlow_encode_audio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/encode_audio_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 120)
box_add_gtest(brenlow_encode_packets_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/encode_packets_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 120)
box_add_gtest(brenlow_encode_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/encode_engine_test.cpp
  LIBS brenlow_core rtsp_test_media faad2
  TIMEOUT 240
  HEAVY)
