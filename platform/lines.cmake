# GPIO banks on the simulated registers, serial lines with their flag
# registers, the IR timer device and devices a test holds (the IO boards).
target_sources(box_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gpio_banks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_devices.cpp
)

if(BOX_TESTS)
  target_sources(box_platform_testing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testing/held_device.cpp)
endif()
