# Mix weights and level reports, file transfer over UDP and the client
# information store of the KALVe dialect (their handlers build with the
# dispatcher, in kalve.cmake).
box_add_gtest(brenlow_kalve_cmd_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_files_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
# The program itself under a sandbox root, fed through its command queue.
box_add_gtest(brenlow_kalve_cmd_files_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_files_process_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
if(TARGET brenlow_kalve_cmd_files_process_test)
  add_dependencies(brenlow_kalve_cmd_files_process_test brenlow)
endif()
