# Snapshot datagrams of the encoder and the processor's encode mode.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/snap_packets.cpp)
