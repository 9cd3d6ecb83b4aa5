# The JSON dialect's diagnostic and maintenance commands (the handler file
# commandmap_diag.cpp is listed in commandmap.cmake) and their tests.
list(APPEND BRENLOW_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/commandmap_diag_maint.cpp)

box_add_gtest(brenlow_json_cmd_diag_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_diag_test.cpp LIBS brenlow_core TIMEOUT 120)
box_add_gtest(brenlow_json_cmd_maint_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_maint_test.cpp LIBS brenlow_core TIMEOUT 120)
box_add_gtest(brenlow_json_cmd_diag_process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_cmd_diag_process_test.cpp LIBS brenlow_core TIMEOUT 90)
# The process test runs the program itself.
if(TARGET brenlow_json_cmd_diag_process_test)
  add_dependencies(brenlow_json_cmd_diag_process_test brenlow)
endif()
