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

# Static linking of the tool alone. A program whose target property
# TALLOWIN_STATIC_LINK is true links the libraries below from their static
# archives; every other program (tests, the local platform, benchmarks) keeps
# the shared ones, so that a shared library they load (cpp-httplib needs
# libssl.so) never meets a second, static copy.

# The choice for one library file: its archive for static programs, for the
# others the file itself or, when given, the item to link instead (a plain
# name such as "ssl").
function(tallowin_link_choice out lib)
  set(shared "${lib}")
  if(ARGC GREATER 2)
    set(shared "${ARGV2}")
  endif()
  set(${out} "${shared}" PARENT_SCOPE)
  if(NOT TALLOWIN_STATIC_TOOL)
    return()
  endif()
  if(lib MATCHES "^(.*)\\.so$")
    set(archive "${CMAKE_MATCH_1}.a")
    if(NOT EXISTS "${archive}")
      # A shared C++ library beside a static libstdc++ would mean two of them.
      message(FATAL_ERROR "${archive} not found (needed by TALLOWIN_STATIC_TOOL)")
    endif()
    set(${out} "$<IF:$<BOOL:$<TARGET_PROPERTY:TALLOWIN_STATIC_LINK>>,${archive},${shared}>" PARENT_SCOPE)
  endif()
endfunction()

# tallowin_prefer_static(<imported target> ...): each shared library the
# targets name becomes that choice.
function(tallowin_prefer_static)
  foreach(t IN LISTS ARGN)
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    set(out)
    foreach(l IN LISTS libs)
      tallowin_link_choice(choice "${l}")
      list(APPEND out "${choice}")
    endforeach()
    set_target_properties(${t} PROPERTIES INTERFACE_LINK_LIBRARIES "${out}")
  endforeach()
endfunction()
