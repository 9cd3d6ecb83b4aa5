# Fuzz targets of the server framework (cmake/BoxFuzzing.cmake).
box_add_fuzz(livemedia_rtsp_request_fuzz SOURCES fuzz/rtsp_request_fuzz.cpp LIBS livemedia)
box_add_fuzz(livemedia_rtsp_connection_fuzz SOURCES fuzz/rtsp_connection_fuzz.cpp LIBS livemedia)
