# The KVM seat's screen: the per-frame composition, its drawing helpers and
# the key texts of the OSD.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_osd_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_screen_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_osd_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_osd_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_osd_paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_osd_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvm/kvm_marking.cpp
)

box_add_gtest(brenlow_kvm_osd_edit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_osd_edit_test.cpp
  LIBS brenlow_core
  TIMEOUT 60)

box_add_gtest(brenlow_kvm_screen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_screen_test.cpp
  LIBS brenlow_core
  TIMEOUT 180)

# Per-frame time of the seat's screen (a timing harness, not a test).
add_executable(brenlow_kvm_screen_bench ${CMAKE_CURRENT_LIST_DIR}/kvm/bench/kvm_screen_bench.cpp)
target_link_libraries(brenlow_kvm_screen_bench PRIVATE brenlow_core)

box_add_gtest(brenlow_kvm_golden_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_golden_test.cpp
  LIBS brenlow_core
  TIMEOUT 600)
if(TARGET brenlow_kvm_golden_test)
  target_compile_definitions(brenlow_kvm_golden_test PRIVATE BOX_KVM_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/kvm/tests/golden")
endif()

box_add_gtest(brenlow_kvm_osd_page_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_osd_page_test.cpp
  LIBS brenlow_core
  TIMEOUT 600)

box_add_gtest(brenlow_kvm_osd_keys_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kvm/tests/kvm_osd_keys_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
