# In-process suites of tolvane's parts (the serial line and the chip models
# on a pseudo-terminal, settings, sockets, upload).
box_add_gtest(tolvane_parts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/parts_test.cpp
  LIBS tolvane_core box_platform_testing TIMEOUT 300)

# The whole program under a temporary root with its chip, seats and peers.
foreach(suite startup hid control_right)
  box_add_gtest(tolvane_${suite}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${suite}_test.cpp
    LIBS box_platform_testing TIMEOUT 600)
  add_dependencies(tolvane_${suite}_test tolvane)
endforeach()
