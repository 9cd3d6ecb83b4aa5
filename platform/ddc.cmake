# The monitor on the display data channel (lines and EDID EEPROM).
target_sources(box_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ddc_monitor.cpp)
