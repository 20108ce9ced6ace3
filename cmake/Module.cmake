# tallowin_module(NAME name SOURCES ... DEPS ...)
# One static library per module; every module is also recorded in the
# global property TALLOWIN_LIBS so that the tests can link all of them.
function(tallowin_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY TALLOWIN_LIBS ${M_NAME})
endfunction()

# Adds every immediate subfolder of the current folder that has a
# CMakeLists.txt, in name order.
function(tallowin_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(c IN LISTS children)
    get_filename_component(dir ${c} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
