# One member of a small JSON file.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/json_value.cpp)

box_add_gtest(common_json_value_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/json_value_test.cpp LIBS box_common TIMEOUT 60)
