# Text glyphs for the processor's on-screen text and the encoder's title:
# FreeType rendering and coverage written into pictures. A library of its
# own, so that only the programs that draw text link FreeType.
add_library(box_glyphs STATIC ${CMAKE_CURRENT_LIST_DIR}/glyph_text.cpp)
target_include_directories(box_glyphs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(box_glyphs PUBLIC box_common PkgConfig::FREETYPE)

box_add_gtest(common_glyph_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/glyph_text_test.cpp LIBS box_glyphs box_testing
  TIMEOUT 60)
