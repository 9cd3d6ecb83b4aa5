# In-process suites of kestrow's parts.
box_add_gtest(kestrow_keys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/keys_test.cpp LIBS kestrow_core TIMEOUT 60)
box_add_gtest(kestrow_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_test.cpp LIBS kestrow_core TIMEOUT 60)
box_add_gtest(kestrow_maps_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/maps_test.cpp LIBS kestrow_core TIMEOUT 60)
