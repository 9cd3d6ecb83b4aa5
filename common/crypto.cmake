# AES cipher and Base64, used for secret settings.
target_sources(box_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
)

box_add_gtest(common_crypto_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/crypto_test.cpp
  LIBS box_common
  TIMEOUT 60)
