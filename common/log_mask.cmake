# Masking of credentials in texts that go to the log.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/log_mask.cpp)
