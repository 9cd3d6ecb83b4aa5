# Fuzz targets of the client library (cmake/BoxFuzzing.cmake).
box_add_fuzz(libpelmora_rtsp_response_fuzz SOURCES fuzz/rtsp_response_fuzz.cpp LIBS pelmora_core)
box_add_fuzz(libpelmora_sdp_fuzz SOURCES fuzz/sdp_fuzz.cpp LIBS pelmora_core)
box_add_fuzz(libpelmora_rtp_fuzz SOURCES fuzz/rtp_fuzz.cpp LIBS pelmora_core)
