# The seat's pictures (seat list, background, glyphs and spinner), drawn
# for a seat file by a tool of our own.
target_sources(box_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kvm_pictures.cpp)
target_link_libraries(box_platform PUBLIC PkgConfig::FREETYPE)

add_executable(box-kvm-pictures ${CMAKE_CURRENT_LIST_DIR}/kvm_pictures_main.cpp)
target_link_libraries(box-kvm-pictures PRIVATE box_platform)

box_add_gtest(platform_kvm_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvm_pictures_test.cpp
  LIBS box_platform
  TIMEOUT 120)
