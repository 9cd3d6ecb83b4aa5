# The JSON dialect's dispatcher, its layout store, its signal, window and
# audio commands, and the walker that feeds it.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/json_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_diag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_venc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_display.cpp
)
list(APPEND BRENLOW_CORE_LIBS PkgConfig::CJSON)

box_add_gtest(brenlow_json_parse_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_parse_test.cpp LIBS brenlow_core TIMEOUT 60)
