# The board behind the display timing (oscillator, DAC models) and the
# physical register access library of the small programs.
target_sources(box_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/board.cpp)

add_library(box_board_regs STATIC ${CMAKE_CURRENT_LIST_DIR}/board_regs.cpp)
target_include_directories(box_board_regs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(box_board_regs PUBLIC box_platform)

box_add_gtest(platform_board_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/board_test.cpp
  LIBS box_board_regs box_platform
  TIMEOUT 120)
