# The KALVe dialect's dispatcher beyond its core file (which shell.cmake
# lists): the layout store, the wall identity, the window and audio sets,
# scenes, encoder connection and relays, mix weights, file transfer and
# client information.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve_wall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve_connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandmap_kalve_files.cpp
)
# Node reports digest files with the server framework's MD5.
list(APPEND BRENLOW_CORE_LIBS livemedia)

box_add_gtest(brenlow_kalve_cmd_dispatch_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_dispatch_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_kalve_cmd_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_windows_test.cpp LIBS brenlow_core TIMEOUT 120)
box_add_gtest(brenlow_kalve_cmd_store_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_store_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_kalve_cmd_wall_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_wall_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_kalve_cmd_audio_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_audio_test.cpp LIBS brenlow_core TIMEOUT 60)
# End to end with the box's own RTSP server on loopback and media made by
# ffmpeg (the RTSP library's test media helpers).
box_add_gtest(brenlow_kalve_cmd_stream_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_stream_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 120)
# The program itself under a sandbox root, fed through its command queue.
box_add_gtest(brenlow_kalve_cmd_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kalve_cmd_process_test.cpp
  LIBS brenlow_core rtsp_test_media
  TIMEOUT 180)
if(TARGET brenlow_kalve_cmd_process_test)
  add_dependencies(brenlow_kalve_cmd_process_test brenlow)
endif()

# Command latency benchmark; built on request, never run by CTest.
add_executable(brenlow_kalve_cmd_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench/kalve_cmd_bench.cpp)
target_link_libraries(brenlow_kalve_cmd_bench PRIVATE brenlow_core)
