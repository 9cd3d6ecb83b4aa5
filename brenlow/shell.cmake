# brenlow's process shell: the KALVe codec, the window map and its hand-over,
# the command-queue and snapshot-control receivers, start-up and shutdown,
# and (until the media engine lands) a placeholder media engine.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KALVe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wndinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recv_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recv_snap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_shell.cpp
)
list(APPEND BRENLOW_CORE_LIBS PkgConfig::CJSON PkgConfig::UUID)

# The program itself; brenlow_core is made after the fragments are read,
# which target_link_libraries resolves at generation time.
add_executable(brenlow ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(brenlow PRIVATE brenlow_core)

# The common queue sender (common/tools) under the name the processor's
# scripts know.
add_executable(brenlow-sendcmd ${PROJECT_SOURCE_DIR}/common/tools/queue_sendcmd.cpp)
target_link_libraries(brenlow-sendcmd PRIVATE box_common)

box_add_gtest(brenlow_kalve_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_wndinfo_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/wndinfo_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_recv_message_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/recv_message_test.cpp LIBS brenlow_core TIMEOUT 120)
box_add_gtest(brenlow_recv_snap_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/recv_snap_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_process_shell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/process_shell_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/brenlow_process_test.cpp LIBS brenlow_core TIMEOUT 120)
# The process test runs the program itself.
if(TARGET brenlow_process_test)
  add_dependencies(brenlow_process_test brenlow)
endif()
box_add_gtest(brenlow_commandmap_kalve_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/commandmap_kalve_test.cpp LIBS brenlow_core TIMEOUT 60)
