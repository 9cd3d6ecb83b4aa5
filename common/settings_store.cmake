# The settings engine under every program's SoftwareConfig.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp)

box_add_gtest(common_settings_store_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_store_test.cpp
  LIBS box_common
  TIMEOUT 60)
