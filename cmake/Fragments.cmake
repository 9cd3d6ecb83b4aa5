# Folders shared by several areas of work pull in one *.cmake fragment per
# area, so each area adds its sources and tests without editing a shared list.
macro(box_include_fragments)
  file(GLOB _box_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _box_fragments)
  foreach(_f ${_box_fragments})
    include(${_f})
  endforeach()
endmacro()
