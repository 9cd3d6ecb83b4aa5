# In-process suites of tolvane's parts (the serial line and the chip models
# on a pseudo-terminal, settings, sockets, upload).
foreach(suite settings serial_port chip_setup udp_socket main_module upload)
  box_add_gtest(tolvane_${suite}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${suite}_test.cpp
    LIBS tolvane_core box_platform_testing TIMEOUT 300)
endforeach()

# The whole program under a temporary root with its chip, seats and peers.
foreach(suite startup hid control_right command_sender)
  box_add_gtest(tolvane_${suite}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${suite}_test.cpp
    LIBS box_platform_testing DEPENDS tolvane TIMEOUT 600)
endforeach()

# kestrow and tolvane together on loopback.
if(TARGET kestrow)
  box_add_gtest(tolvane_kestrow_end_to_end_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kestrow_end_to_end_test.cpp
    LIBS box_platform_testing DEPENDS tolvane kestrow TIMEOUT 300)
endif()
