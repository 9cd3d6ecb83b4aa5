# The settings store and the settings applied: process globals and network.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/global.cpp
  ${CMAKE_CURRENT_LIST_DIR}/software_config.cpp
)

box_add_gtest(brenlow_software_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/software_config_test.cpp
  LIBS brenlow_core
  TIMEOUT 60)
