# Version resources of the Windows executables: the version comes from
# project(VERSION) and the names from here, nowhere else.
set(QN_PRODUCT_NAME "Quillon II")
set(QN_COMPANY_NAME "Veltrix Software")
set(QN_COPYRIGHT "Copyright (c) Veltrix Software. All rights reserved.")

# qn_version_resource(target FILENAME name DESCRIPTION text): a VERSIONINFO
# resource in `target` for the executable released as `name`. Windows
# builds only; elsewhere it does nothing.
function(qn_version_resource target)
  cmake_parse_arguments(VER "" "FILENAME;DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  get_filename_component(QN_INTERNAL_NAME ${VER_FILENAME} NAME_WE)
  set(QN_ORIGINAL_FILENAME ${VER_FILENAME})
  set(QN_FILE_DESCRIPTION ${VER_DESCRIPTION})
  # The resource's four numbers: major, minor, patch and tweak (0 if none).
  set(QN_VERSION_WORDS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH})
  if(PROJECT_VERSION_TWEAK)
    string(APPEND QN_VERSION_WORDS ,${PROJECT_VERSION_TWEAK})
  else()
    string(APPEND QN_VERSION_WORDS ,0)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/res/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
