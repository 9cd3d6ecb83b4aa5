# The process shells' shared pieces: log-level argument, identity folders
# and UUID file, and the signal hand-over to the main thread.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process_support.cpp)

box_add_gtest(common_process_support_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/process_support_test.cpp
  LIBS box_common
  TIMEOUT 60)
