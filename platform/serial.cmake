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

# The input box's serial HID chip as a program of its own (runs of whole
# boxes): the same chip model, built also without the tests.
add_executable(box-hid-chip ${CMAKE_CURRENT_LIST_DIR}/tools/box_hid_chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testing/pty_line.cpp ${CMAKE_CURRENT_LIST_DIR}/testing/hid_chip.cpp)
target_include_directories(box-hid-chip PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(box-hid-chip PRIVATE box_platform)
