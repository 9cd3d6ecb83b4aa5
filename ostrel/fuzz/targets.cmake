# Fuzz targets of the encoder (cmake/BoxFuzzing.cmake).
box_add_fuzz(ostrel_commandmap_fuzz SOURCES fuzz/commandmap_fuzz.cpp LIBS ostrel_shell)
box_add_fuzz(ostrel_settings_fuzz SOURCES fuzz/settings_fuzz.cpp LIBS ostrel_shell)
