# cmake -DTOOL=<path> -P static_tool.cmake
# The statically linked tool asks the dynamic loader for libc, libm and the
# loader alone, and stays position-independent: any other library in its
# dynamic section (one a new dependency brings in through its shared form)
# fails here.
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -h -d -W ${TOOL}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf ${TOOL}: ${err}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${out}")
if(NOT needed)
  message(FATAL_ERROR "${TOOL}: no NEEDED entries found in:\n${out}")
endif()
set(bad)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]*)\\]$" "\\1" lib "${entry}")
  message(STATUS "needs ${lib}")
  if(NOT lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+)$")
    list(APPEND bad "${lib}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${TOOL} needs shared libraries besides libc, libm and the loader: ${bad} "
    "(link them from their archives, cmake/StaticLink.cmake)")
endif()
if(NOT out MATCHES "Type:[ ]+DYN" OR NOT out MATCHES "\\(FLAGS_1\\)[^\n]*PIE")
  message(FATAL_ERROR "${TOOL} is not a position-independent executable")
endif()
