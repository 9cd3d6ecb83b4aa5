# Fuzz targets of the stream players (cmake/BoxFuzzing.cmake).
box_add_fuzz(brenlow_stream_packet_fuzz SOURCES fuzz/stream_packet_fuzz.cpp LIBS brenlow_players)
box_add_fuzz(brenlow_rtp_ps_fuzz SOURCES fuzz/rtp_ps_fuzz.cpp LIBS brenlow_players)
