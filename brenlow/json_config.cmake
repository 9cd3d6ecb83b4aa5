# Tests of the JSON dialect's configuration, network and naming commands
# (the handlers are listed in commandmap.cmake).
box_add_gtest(brenlow_json_cmd_config_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_config_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_json_cmd_config_engine_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_config_engine_test.cpp LIBS brenlow_core TIMEOUT 60)
box_add_gtest(brenlow_json_cmd_config_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_config_process_test.cpp LIBS brenlow_core TIMEOUT 90)
# The process test runs the program itself.
if(TARGET brenlow_json_cmd_config_process_test)
  add_dependencies(brenlow_json_cmd_config_process_test brenlow)
endif()
