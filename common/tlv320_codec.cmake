# The audio codec's control record and rate table, of the processor and the
# encoder.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tlv320_codec.cpp)
box_add_gtest(common_tlv320_codec_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tlv320_codec_test.cpp LIBS box_common TIMEOUT 60)
