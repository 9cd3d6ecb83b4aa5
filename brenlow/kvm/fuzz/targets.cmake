# Fuzz targets of the KVM seat (cmake/BoxFuzzing.cmake).
box_add_fuzz(brenlow_seat_datagram_fuzz SOURCES fuzz/seat_datagram_fuzz.cpp LIBS brenlow_kvm)
box_add_fuzz(brenlow_seat_file_fuzz SOURCES fuzz/seat_file_fuzz.cpp LIBS brenlow_kvm)
box_add_fuzz(brenlow_snap_assembler_fuzz SOURCES fuzz/snap_assembler_fuzz.cpp LIBS brenlow_kvm)
