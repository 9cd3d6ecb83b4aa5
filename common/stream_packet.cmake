# Stream packets: the header and the cutting of units into packets that the
# processor's encode mode and the encoder share.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stream_packet.cpp)

box_add_gtest(common_stream_packet_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stream_packet_test.cpp LIBS box_common TIMEOUT 60)
