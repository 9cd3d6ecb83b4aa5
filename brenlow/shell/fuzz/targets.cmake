# Fuzz targets of the processor's settings (cmake/BoxFuzzing.cmake).
box_add_fuzz(brenlow_settings_fuzz SOURCES fuzz/settings_fuzz.cpp LIBS brenlow_settings)
