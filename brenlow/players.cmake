# The stream players: the signal source with its video and audio receive
# paths and relay, the RTSP player over the client library, the RTP
# program-stream player and the multicast stream-packet player.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/signalsource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signalsource_video.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signalsource_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signalsource_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_rtsp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_rtp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_multicast.cpp
)
# The client library is linked at load time, as the program loads it.
list(APPEND BRENLOW_CORE_LIBS pelmora faad2)

box_add_gtest(brenlow_players_receive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/players_receive_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_players_multicast_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/players_multicast_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_players_rtsp_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/players_rtsp_test.cpp
  LIBS brenlow_core
  TIMEOUT 180)
box_add_gtest(brenlow_players_rtp_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/players_rtp_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_players_display_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/players_display_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_players_encoder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/players_encoder_test.cpp
  LIBS brenlow_core
  DEPENDS ostrel
  TIMEOUT 600
  HEAVY)
