# In-process suites of quillon's parts, and the whole program under a root.
set(QUILLON_TEST_LIBS quillon_core box_platform_testing)
foreach(suite settings board variants serial channels qrn program tcp)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/${suite}_test.cpp)
    box_add_gtest(quillon_${suite}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${suite}_test.cpp
      LIBS ${QUILLON_TEST_LIBS} DEPENDS quillon TIMEOUT 300)
  endif()
endforeach()
