# tallowin_module(NAME name SOURCES ... DEPS ...)
# One static library per module, linking the modules and libraries it uses
# (DEPS); whatever links it gets those too. A module's tests are in
# tests/unit/<the module's folder> (tallowin_unit_test, tests/CMakeLists.txt).
function(tallowin_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
endfunction()

# Adds every immediate subfolder of the current folder that has a
# CMakeLists.txt, in name order; with an argument, also sets that variable
# to the list of folder names.
function(tallowin_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  set(dirs)
  foreach(c IN LISTS children)
    get_filename_component(dir ${c} DIRECTORY)
    add_subdirectory(${dir})
    list(APPEND dirs ${dir})
  endforeach()
  if(ARGC GREATER 0)
    set(${ARGV0} ${dirs} PARENT_SCOPE)
  endif()
endfunction()
