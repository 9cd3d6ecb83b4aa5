# The network front end's stand-in: datagrams on a box's command port go
# onto its command queue.
add_executable(box-front-end ${CMAKE_CURRENT_LIST_DIR}/front_end.cpp)
target_link_libraries(box-front-end PRIVATE box_common)
