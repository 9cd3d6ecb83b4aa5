# Fuzz targets of the EDID reader (cmake/BoxFuzzing.cmake).
box_add_fuzz(edidfetch_request_fuzz SOURCES fuzz/request_fuzz.cpp LIBS edidfetch_core)
box_add_fuzz(edidfetch_edid_fuzz SOURCES fuzz/edid_fuzz.cpp LIBS edidfetch_core)
