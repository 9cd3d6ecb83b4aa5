# Fuzz targets of the frame-clock program (cmake/BoxFuzzing.cmake).
box_add_fuzz(corvale_tick_fuzz SOURCES fuzz/tick_fuzz.cpp LIBS corvale_core)
box_add_fuzz(corvale_election_fuzz SOURCES fuzz/election_fuzz.cpp LIBS corvale_core)
