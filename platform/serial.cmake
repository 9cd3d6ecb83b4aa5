# Board UARTs: a program opens /dev/ttyAMA0 (or any serial node) under the
# root as a plain path; the test side links a pseudo-terminal there and
# holds its master.
target_sources(box_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/serial_line.cpp)

if(BOX_TESTS)
  target_sources(box_platform_testing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testing/pty_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testing/hid_chip.cpp)
endif()

box_add_gtest(platform_serial_line_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/serial_line_test.cpp
  LIBS box_platform box_platform_testing
  TIMEOUT 60)
