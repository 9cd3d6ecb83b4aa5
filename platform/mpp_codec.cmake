# Decoding, encoding, capture and audio of the software media platform.
target_sources(box_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mpp_codec_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpp_vdec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpp_venc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpp_vi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_stamps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpp_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpp_audio_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aac_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_comm_codec.cpp
)
target_link_libraries(box_platform PUBLIC PkgConfig::FFMPEG)

box_add_gtest(platform_codec_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/codec_engine_test.cpp
  LIBS box_platform faad2
  TIMEOUT 120)

box_add_gtest(platform_codec_pipeline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/codec_pipeline_test.cpp
  LIBS box_platform
  TIMEOUT 120)

box_add_gtest(platform_audio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/audio_platform_test.cpp
  LIBS box_platform faad2
  TIMEOUT 120)

box_add_gtest(platform_codec_capture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/codec_capture_test.cpp
  LIBS box_platform
  TIMEOUT 60)

# Codec load benchmark: a tool to run by hand, not a test.
add_executable(platform_codec_benchmark ${CMAKE_CURRENT_LIST_DIR}/benchmarks/codec_benchmark.cpp)
target_link_libraries(platform_codec_benchmark PRIVATE box_platform)
