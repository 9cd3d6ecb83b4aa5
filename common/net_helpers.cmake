# UDP socket wrapper, interface information, the command queue's record and
# the common helpers.
target_sources(box_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/network_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sender_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common_fun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_receiver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_dispatch.cpp
)

box_add_gtest(common_udp_socket_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/udp_socket_test.cpp LIBS box_common TIMEOUT 60)
box_add_gtest(common_sender_rule_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/sender_rule_test.cpp LIBS box_common TIMEOUT 60)
box_add_gtest(common_fun_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/common_fun_test.cpp LIBS box_common TIMEOUT 60)

# A stand-in for the network front end: puts one command on the command
# queue of the folder it runs in (brenlow, ostrel).
add_executable(box-sendcmd ${CMAKE_CURRENT_LIST_DIR}/tools/queue_sendcmd.cpp)
target_link_libraries(box-sendcmd PRIVATE box_common)
