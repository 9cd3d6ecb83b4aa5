# The simulated HDMI receiver of the encoder box and the tool that plays its
# source from outside the program.
target_sources(box_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hdmi_receiver.cpp)

add_executable(box-hdmi-input ${CMAKE_CURRENT_LIST_DIR}/tools/box_hdmi_input.cpp)
target_link_libraries(box-hdmi-input PRIVATE box_platform)
