# Fuzz targets of the JSON dialect (cmake/BoxFuzzing.cmake).
box_add_fuzz(brenlow_json_command_fuzz SOURCES fuzz/json_command_fuzz.cpp LIBS brenlow_json)
