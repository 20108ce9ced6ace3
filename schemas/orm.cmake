# The record store's generated code: protoc-gen-orm runs on every schema file
# that marks a message ormable and writes <file>.orm.h / .orm.cc beside the
# messages. With the hand-written hooks (schemas/hooks/, one <file>.h/.cc per
# schema file that has any) they form `schemas_orm`, which only the programs
# that store records link; the tool does not.
set(ORM_SOURCES)
foreach(rel IN LISTS SCHEMA_FILES)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${rel} content)
  if(NOT content MATCHES "ormable[ \t]*[:=][ \t]*true")
    continue()
  endif()
  string(REGEX REPLACE "\\.proto$" "" stem ${rel})
  add_custom_command(
    OUTPUT ${SCHEMA_GEN_DIR}/${stem}.orm.cc ${SCHEMA_GEN_DIR}/${stem}.orm.h
    COMMAND ${PROTOC} -I${CMAKE_CURRENT_SOURCE_DIR} --plugin=protoc-gen-orm=$<TARGET_FILE:protoc-gen-orm>
            --orm_out=hooks=schemas/hooks:${SCHEMA_GEN_DIR} ${rel}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${rel} protoc-gen-orm
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "protoc-gen-orm ${rel}"
    VERBATIM)
  list(APPEND ORM_SOURCES ${SCHEMA_GEN_DIR}/${stem}.orm.cc)
endforeach()
file(GLOB_RECURSE ORM_HOOK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/hooks/*.cc)
file(GLOB_RECURSE ORM_HOOK_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/hooks/*.h)
if(ORM_SOURCES OR ORM_HOOK_SOURCES)
  tallowin_module(NAME schemas_orm SOURCES ${ORM_SOURCES} ${ORM_HOOK_SOURCES}
    DEPS schemas robot_orm robot_gormtype robot_protobuf)
  # A hooks header that appears or goes changes what the generated code includes.
  set_source_files_properties(${ORM_SOURCES} PROPERTIES OBJECT_DEPENDS "${ORM_HOOK_HEADERS}")
endif()
