# The media engine: the HimppMaster object (himpp_master.cpp is listed with
# start-up's sources) with its decoders and windows, the platform set-up
# helpers, the overlay region and JPEG pictures.
list(APPEND BRENLOW_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/himpp_master_least.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi35xx_comm_fun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hi35xx_comm_osd.cpp
)

# himpp_master_least.cpp stands in for the audio, encoder, snapshot and
# HDMI-input members until encode mode's files define them; each one those
# files define is left out here.
set(_media_least_names
  server_rtsp_ctor server_rtsp_dtor AudioModuleInit AudioModuleDestroy SetAiDevUser SetAoDevUser
  SetAudioVolume SetAudioMute SetAudioDelay StartAudioLoopOut StopAudioLoopOut StartAiStream
  StartIt66021fn VencModuleInit VencModuleDestroy SnapInit SetVencJpegQuality SetVencFrmRate StartVenc
  StartWbcSnap StopWbcSnap)
set(_media_least_defs)
foreach(_part audio venc snap hdmi)
  set(_f ${CMAKE_CURRENT_LIST_DIR}/himpp_master_${_part}.cpp)
  if(EXISTS ${_f})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_f})
    file(READ ${_f} _text)
    foreach(_name ${_media_least_names})
      if(_name STREQUAL "server_rtsp_ctor")
        set(_re "server_rtsp::server_rtsp *\\(")
      elseif(_name STREQUAL "server_rtsp_dtor")
        set(_re "server_rtsp::~server_rtsp *\\(")
      else()
        set(_re "HimppMaster::${_name} *\\(")
      endif()
      if(_text MATCHES "${_re}")
        list(APPEND _media_least_defs MEDIA_ENCODE_HAS_${_name})
      endif()
    endforeach()
  endif()
endforeach()
if(_media_least_defs)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/himpp_master_least.cpp
                              PROPERTIES COMPILE_DEFINITIONS "${_media_least_defs}")
endif()

box_add_gtest(brenlow_media_comm_fun_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/media_comm_fun_test.cpp
  LIBS brenlow_core
  TIMEOUT 120)
box_add_gtest(brenlow_himpp_master_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/himpp_master_test.cpp
  LIBS brenlow_core brenlow_librtsp
  TIMEOUT 180)
box_add_gtest(brenlow_himpp_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/himpp_window_test.cpp
  LIBS brenlow_core
  TIMEOUT 180)
