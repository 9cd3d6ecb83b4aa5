# Tests of the JSON dialect's dispatcher, layout store and commands (the
# sources are listed in commandmap.cmake).
box_add_gtest(brenlow_json_cmd_dispatch_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_dispatch_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_json_cmd_layout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_layout_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_json_cmd_audio_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_audio_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_json_cmd_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_window_test.cpp LIBS brenlow_core TIMEOUT 120)
box_add_gtest(brenlow_json_cmd_signals_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_signals_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_json_cmd_restart_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_restart_test.cpp LIBS brenlow_core TIMEOUT 60)
