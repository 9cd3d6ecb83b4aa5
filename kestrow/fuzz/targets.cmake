# Fuzz targets of kestrow (cmake/BoxFuzzing.cmake).
box_add_fuzz(kestrow_command_port_fuzz SOURCES fuzz/command_port_fuzz.cpp LIBS kestrow_core)
box_add_fuzz(kestrow_settings_fuzz SOURCES fuzz/settings_fuzz.cpp LIBS kestrow_core)
