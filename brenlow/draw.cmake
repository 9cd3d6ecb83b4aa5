# On-frame drawing and text rendering of the display compositor.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/freetype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_subtitle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi_lowlatency_osd.cpp
)
list(APPEND BRENLOW_CORE_LIBS box_glyphs PkgConfig::FREETYPE)

box_add_gtest(brenlow_draw_freetype_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/draw_freetype_test.cpp
  LIBS brenlow_core
  TIMEOUT 60)

box_add_gtest(brenlow_draw_frame_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/draw_frame_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

box_add_gtest(brenlow_draw_subtitle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/draw_subtitle_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

box_add_gtest(brenlow_draw_osd_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/draw_osd_test.cpp
  LIBS brenlow_core
  TIMEOUT 60)
