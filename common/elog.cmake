# The logging kit and its output port (console and log-server copy).
target_sources(box_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/elog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elog_port.cpp
)

box_add_gtest(common_elog_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/elog_test.cpp LIBS box_common TIMEOUT 60)
box_add_gtest(common_singleton_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/singleton_test.cpp LIBS box_common TIMEOUT 60)
