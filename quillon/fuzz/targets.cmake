# Fuzz targets of quillon (cmake/BoxFuzzing.cmake).
box_add_fuzz(quillon_qrn_fuzz SOURCES fuzz/qrn_fuzz.cpp LIBS quillon_core)
box_add_fuzz(quillon_tcp_command_fuzz SOURCES fuzz/tcp_command_fuzz.cpp LIBS quillon_core)
box_add_fuzz(quillon_settings_fuzz SOURCES fuzz/settings_fuzz.cpp LIBS quillon_core)
