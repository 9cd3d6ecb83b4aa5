# The box's own address and board ID as the small programs read them.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/local_identity.cpp)

box_add_gtest(common_local_identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/local_identity_test.cpp
  LIBS box_common
  TIMEOUT 60)
