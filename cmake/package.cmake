# Building packages during the build, and embedding one into an executable
# as resource type 100, name 100.

# The program that runs patchtool: itself on the host, Wine for the cross build.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(QN_TOOL_RUNNER ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(QN_TOOL_RUNNER)
endif()

# qn_build_package(OUTPUT file [TARGET name] [ACCEPT_FILES f...]
#                  [DESCRIPTION text] FILES f...)
function(qn_build_package)
  cmake_parse_arguments(PKG "" "OUTPUT;TARGET;DESCRIPTION" "ACCEPT_FILES;FILES" ${ARGN})
  set(args build -o ${PKG_OUTPUT})
  if(PKG_TARGET)
    list(APPEND args --target ${PKG_TARGET})
  endif()
  foreach(f IN LISTS PKG_ACCEPT_FILES)
    list(APPEND args --accept-file ${f})
  endforeach()
  if(DEFINED PKG_DESCRIPTION)
    list(APPEND args --description ${PKG_DESCRIPTION})
  endif()
  add_custom_command(OUTPUT ${PKG_OUTPUT}
    COMMAND ${QN_TOOL_RUNNER} $<TARGET_FILE:patchtool> ${args} ${PKG_FILES}
    DEPENDS patchtool ${PKG_FILES} ${PKG_ACCEPT_FILES}
    COMMENT "Building package ${PKG_OUTPUT}"
    VERBATIM)
  # One target owns the package, so that programs embedding the same package
  # never build it twice at once.
  string(MAKE_C_IDENTIFIER "package_${PKG_OUTPUT}" owner)
  add_custom_target(${owner} DEPENDS ${PKG_OUTPUT})
  set_property(GLOBAL PROPERTY "QN_PACKAGE_OWNER_${PKG_OUTPUT}" ${owner})
endfunction()

# qn_embed_resource(target type file): `file` becomes resource `type`, name
# 100, of the target; the target is relinked whenever the file changes.
function(qn_embed_resource target type file)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_res${type}.rc)
  # A resource script line is: name type file.
  file(CONFIGURE OUTPUT ${rc} CONTENT "100 ${type} \"${file}\"\n")
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${file})
  # A package built during the build is made before the script is compiled.
  get_property(owner GLOBAL PROPERTY "QN_PACKAGE_OWNER_${file}")
  if(owner)
    add_dependencies(${target} ${owner})
  endif()
endfunction()

# The updater's package: resource type 100, name 100.
function(qn_embed_package target file)
  qn_embed_resource(${target} 100 ${file})
endfunction()
