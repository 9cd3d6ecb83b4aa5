# G.711 A-law tables and coder of the encoder and the processor.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/audio_g711.cpp)
