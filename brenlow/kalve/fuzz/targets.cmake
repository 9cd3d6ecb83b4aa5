# Fuzz targets of the KALVe dialect (cmake/BoxFuzzing.cmake).
box_add_fuzz(brenlow_kalve_command_fuzz SOURCES fuzz/kalve_command_fuzz.cpp LIBS brenlow_kalve)
box_add_fuzz(brenlow_kalve_file_fuzz SOURCES fuzz/kalve_file_fuzz.cpp LIBS brenlow_kalve)
