# How programs link the system's libraries.
#
# The tool alone (a program whose target property TALLOWIN_STATIC_LINK is
# true, see tallowin_static_tool) links OpenSSL, zlib, yaml-cpp, GMP, pugixml,
# libuuid, libstdc++ and libgcc from their static archives (util's Unicode
# tables are its own, tools/unicode-tables, so ICU is no part of it); every other
# program (tests, the local platform, benchmarks) keeps the shared ones, so
# that a shared library they load (cpp-httplib needs libssl.so) never meets a
# second, static copy. gRPC, protobuf and abseil come from their archives for
# every program (TALLOWIN_STATIC_GRPC): one protobuf runtime and one
# descriptor pool per process.

option(TALLOWIN_STATIC_TOOL
  "Link OpenSSL, zlib, yaml-cpp, GMP, pugixml, libuuid, libstdc++ and libgcc into the tool (faster start-up)" ON)
option(TALLOWIN_STATIC_GRPC "Link gRPC, protobuf and abseil from their static archives (faster start-up)" ON)
if(TALLOWIN_STATIC_TOOL AND NOT TALLOWIN_STATIC_GRPC)
  # gRPC's shared libraries would bring a second, shared OpenSSL.
  message(FATAL_ERROR "TALLOWIN_STATIC_TOOL needs TALLOWIN_STATIC_GRPC")
endif()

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

# tallowin_static_tool(<target>): the tool's start-up. With its libraries in
# the binary, libstdc++ and libgcc too, only libc and libm are left for the
# dynamic loader (tests/static_tool.cmake checks it), and packed relative
# relocations keep the position-independent binary's relocation work small.
# Its few hundred libc functions are bound at start (-z now): that touches
# fewer pages than binding each at its first call, and leaves the whole GOT
# read-only after the start (bench/startup.sh).
function(tallowin_static_tool target)
  if(NOT TALLOWIN_STATIC_TOOL OR TALLOWIN_SANITIZE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES TALLOWIN_STATIC_LINK ON)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc "LINKER:-z,now")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" TALLOWIN_HAVE_RELR)
  if(TALLOWIN_HAVE_RELR)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
endfunction()

tallowin_prefer_static(PkgConfig::YAMLCPP PkgConfig::GMP)

# OpenSSL, shared or (for the tool) static: its targets are made here rather
# than by FindOpenSSL, whose targets name one file for every program.
find_library(TALLOWIN_LIBSSL NAMES libssl.so REQUIRED)
find_library(TALLOWIN_LIBCRYPTO NAMES libcrypto.so REQUIRED)
tallowin_link_choice(_ssl "${TALLOWIN_LIBSSL}")
tallowin_link_choice(_crypto "${TALLOWIN_LIBCRYPTO}")
add_library(OpenSSL::Crypto INTERFACE IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_LINK_LIBRARIES "${_crypto};${CMAKE_DL_LIBS};Threads::Threads")
add_library(OpenSSL::SSL INTERFACE IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES INTERFACE_LINK_LIBRARIES "${_ssl};OpenSSL::Crypto")

if(TALLOWIN_STATIC_GRPC)
  # The archives go in one group so that their order does not matter; the
  # system libraries they need stay shared.
  set(_static_items "-Wl,--start-group")
  foreach(lib IN LISTS GRPCPP_STATIC_LIBRARIES PROTOBUF_STATIC_LIBRARIES)
    if(lib MATCHES "^(ssl|crypto|dl|rt|m|pthread|atomic|z|systemd)$")
      continue()
    endif()
    find_library(_archive_${lib} NAMES lib${lib}.a NO_CACHE)
    if(NOT _archive_${lib})
      message(FATAL_ERROR "static archive of ${lib} not found")
    endif()
    list(FIND _static_items "${_archive_${lib}}" _seen)
    if(_seen EQUAL -1)
      list(APPEND _static_items "${_archive_${lib}}")
    endif()
  endforeach()
  # The system libraries they need come last, by name (or, for the tool, as
  # archives).
  # (By name: the same files named earlier on the line would be dropped here.)
  find_library(TALLOWIN_LIBZ NAMES libz.so REQUIRED)
  set(_last)
  foreach(lib ssl crypto z)
    string(TOUPPER ${lib} upper)
    tallowin_link_choice(choice "${TALLOWIN_LIB${upper}}" ${lib})
    list(APPEND _last "${choice}")
  endforeach()
  list(APPEND _static_items "-Wl,--end-group" ${_last} dl rt m atomic Threads::Threads)
  foreach(t PkgConfig::GRPCPP PkgConfig::PROTOBUF)
    set_target_properties(${t} PROPERTIES INTERFACE_LINK_LIBRARIES "" INTERFACE_LINK_OPTIONS "")
  endforeach()
  set_target_properties(PkgConfig::GRPCPP PROPERTIES INTERFACE_LINK_LIBRARIES "${_static_items}")
endif()
