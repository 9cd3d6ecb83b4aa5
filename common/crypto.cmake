# AES cipher and Base64, used for secret settings, and the key file whose
# template opens them.
target_sources(box_common PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cipher_key.cpp
)

box_add_gtest(common_crypto_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/crypto_test.cpp
  LIBS box_common
  TIMEOUT 60)

box_add_gtest(common_cipher_key_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/cipher_key_test.cpp
  LIBS box_common
  TIMEOUT 60)
