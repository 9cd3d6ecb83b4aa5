# Input devices: the nodes /dev/input/eventN a test holds, and the test side
# that plugs, feeds and unplugs them.
target_sources(box_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/input_devices.cpp)

if(BOX_TESTS)
  add_library(box_platform_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/testing/fake_input_device.cpp)
  target_include_directories(box_platform_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(box_platform_testing PUBLIC box_platform)
endif()

box_add_gtest(platform_input_devices_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/input_devices_test.cpp
  LIBS box_platform box_platform_testing
  TIMEOUT 60)
