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
set(ENCODE_TEST_MEDIA ${CMAKE_SOURCE_DIR}/librtsp/tests/test_media.cpp)
if(EXISTS ${ENCODE_TEST_MEDIA})
box_add_gtest(brenlow_encode_audio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/encode_audio_test.cpp ${ENCODE_TEST_MEDIA}
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_encode_packets_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/encode_packets_test.cpp ${ENCODE_TEST_MEDIA}
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_encode_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/encode_engine_test.cpp ${ENCODE_TEST_MEDIA}
  LIBS brenlow_core faad2
  TIMEOUT 240
  HEAVY)
foreach(_t brenlow_encode_audio_test brenlow_encode_packets_test brenlow_encode_engine_test)
  if(TARGET ${_t})
    target_include_directories(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/librtsp/tests)
  endif()
endforeach()
endif()
