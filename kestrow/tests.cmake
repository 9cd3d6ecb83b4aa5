# In-process suites of kestrow's parts.
box_add_gtest(kestrow_keys_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/keys_test.cpp LIBS kestrow_core TIMEOUT 60)
box_add_gtest(kestrow_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_test.cpp LIBS kestrow_core TIMEOUT 60)
box_add_gtest(kestrow_maps_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/maps_test.cpp LIBS kestrow_core TIMEOUT 60)

# The whole program, run under a temporary root with its peers and devices.
set(KESTROW_PROCESS_LIBS kestrow_core box_platform_testing)
foreach(suite startup hotplug routing keyboard port)
  box_add_gtest(kestrow_${suite}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${suite}_test.cpp
    LIBS ${KESTROW_PROCESS_LIBS} TIMEOUT 300)
  if(TARGET kestrow_${suite}_test)
    add_dependencies(kestrow_${suite}_test kestrow)
  endif()
endforeach()

# kestrow beside brenlow: a connection made through brenlow's queue.
if(TARGET brenlow)
  box_add_gtest(kestrow_brenlow_connect_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/brenlow_connect_test.cpp
    LIBS ${KESTROW_PROCESS_LIBS} TIMEOUT 300)
  if(TARGET kestrow_brenlow_connect_test)
    add_dependencies(kestrow_brenlow_connect_test kestrow brenlow)
  endif()
endif()
