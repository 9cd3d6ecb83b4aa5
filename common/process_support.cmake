# The process shells' shared pieces: log-level argument, identity folders
# and UUID file, and the signal hand-over to the main thread.
target_sources(box_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process_support.cpp)
