# The settings engine under every program's SoftwareConfig, and the file
# operations on box paths it writes with.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp ${CMAKE_CURRENT_LIST_DIR}/box_files.cpp)

box_add_gtest(common_settings_store_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_store_test.cpp
  LIBS box_common
  TIMEOUT 60)

box_add_gtest(common_box_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/box_files_test.cpp
  LIBS box_common
  TIMEOUT 60)
