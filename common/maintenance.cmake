# Maintenance rules both command programs share: GPIO pin requests, file
# removal by name, and the diagnostic replies.
target_sources(box_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gpio_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remove_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diag_reply.cpp
)

box_add_gtest(common_diag_shell_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/diag_shell_test.cpp
  LIBS box_common
  TIMEOUT 60)
