# What every fuzz target shares (cmake/BoxFuzzing.cmake): a temporary root
# for the process and the splitting of one input into several messages.
if(BOX_FUZZ OR BOX_TESTS)
  add_library(box_fuzzing STATIC ${CMAKE_CURRENT_LIST_DIR}/testing/fuzz_support.cpp)
  target_include_directories(box_fuzzing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(box_fuzzing PUBLIC box_common)
endif()
