# The media engine: the HimppMaster object (himpp_master.cpp is listed with
# start-up's sources) with its decoders and windows, the platform set-up
# helpers, the overlay region and JPEG pictures.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_rtsp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi35xx_comm_fun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi35xx_comm_osd.cpp
)

box_add_gtest(brenlow_media_comm_fun_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/media_comm_fun_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_himpp_master_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/himpp_master_test.cpp
  LIBS brenlow_core crtsps
  TIMEOUT 180)
box_add_gtest(brenlow_himpp_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/himpp_window_test.cpp
  LIBS brenlow_core
  TIMEOUT 180)
