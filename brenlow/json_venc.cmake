# Tests of the JSON encoder stream, multicast and snapshot commands (the
# handlers are listed with the dispatcher in commandmap.cmake).
box_add_gtest(brenlow_json_cmd_venc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_venc_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)

# The encode-mode suite plays the rebuilt streams with ffprobe through the
# RTSP tests' helpers.
set(JSON_VENC_TEST_MEDIA ${CMAKE_SOURCE_DIR}/librtsp/tests/test_media.cpp)
if(EXISTS ${JSON_VENC_TEST_MEDIA})
  box_add_gtest(brenlow_json_cmd_venc_encode_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_venc_encode_test.cpp ${JSON_VENC_TEST_MEDIA}
    LIBS brenlow_core
    TIMEOUT 240
    HEAVY)
  # The process test runs the program itself in encode mode.
  box_add_gtest(brenlow_json_cmd_venc_process_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_venc_process_test.cpp ${JSON_VENC_TEST_MEDIA}
    LIBS brenlow_core
    TIMEOUT 240)
  foreach(_t brenlow_json_cmd_venc_encode_test brenlow_json_cmd_venc_process_test)
    if(TARGET ${_t})
      target_include_directories(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/librtsp/tests)
    endif()
  endforeach()
  if(TARGET brenlow_json_cmd_venc_process_test)
    add_dependencies(brenlow_json_cmd_venc_process_test brenlow)
  endif()
endif()
