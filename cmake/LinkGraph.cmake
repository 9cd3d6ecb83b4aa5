# The libraries of the tree as the build knows them, written at the end of
# configuration into ${PROJECT_BINARY_DIR}/link_graph.txt for the area
# edge suite (tools/tests/include_edges_test.cpp): each library with its
# kind and folder, the sources it compiles and the targets it links, one
# fact a line, paths from the top of the tree.
#
#   library <name> <kind> <folder>
#   source <name> <file>
#   link <name> <linked item>
#
# Reading the target properties once everything is declared sees every
# target_sources and target_link_libraries, wherever in the tree it was made.
set(BOX_LINK_GRAPH ${PROJECT_BINARY_DIR}/link_graph.txt)

function(_box_graph_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _box_graph_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A path as the tree names it; what lies outside stays absolute.
function(_box_graph_path path base out)
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${base} NORMALIZE)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
    if(path STREQUAL "")
      set(path .)
    endif()
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

function(box_write_link_graph)
  _box_graph_targets(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(t ${targets})
    get_target_property(kind ${t} TYPE)
    if(NOT kind MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    _box_graph_path(${dir} ${PROJECT_SOURCE_DIR} folder)
    string(APPEND text "library ${t} ${kind} ${folder}\n")
    get_target_property(sources ${t} SOURCES)
    if(sources)
      foreach(s ${sources})
        if(s MATCHES "^\\$<")
          continue()
        endif()
        _box_graph_path(${s} ${dir} file)
        string(APPEND text "source ${t} ${file}\n")
      endforeach()
    endif()
    set(items "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(linked ${t} ${property})
      if(linked)
        list(APPEND items ${linked})
      endif()
    endforeach()
    list(TRANSFORM items REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    # Directory markers CMake puts around links made from another folder,
    # and conditions, name no library.
    list(FILTER items EXCLUDE REGEX "^(::@|\\$<)")
    list(REMOVE_DUPLICATES items)
    foreach(item ${items})
      string(APPEND text "link ${t} ${item}\n")
    endforeach()
  endforeach()
  # Rewritten only when it changes, so nothing that reads it rebuilds for
  # a configure that changed nothing.
  file(CONFIGURE OUTPUT ${BOX_LINK_GRAPH} CONTENT "${text}" @ONLY)
endfunction()

if(BOX_TESTS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL box_write_link_graph)
endif()
