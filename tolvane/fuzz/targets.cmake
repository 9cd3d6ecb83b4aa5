# Fuzz targets of tolvane (cmake/BoxFuzzing.cmake).
box_add_fuzz(tolvane_command_port_fuzz SOURCES fuzz/command_port_fuzz.cpp LIBS tolvane_core)
box_add_fuzz(tolvane_settings_fuzz SOURCES fuzz/settings_fuzz.cpp LIBS tolvane_core)
