# Delay-import libraries for the updater (see app/dllsearch.h): a program
# linked with lib<dll>_delay.a instead of the system's import library
# resolves each procedure of that DLL at its first call, through
# __delayLoadHelper2, instead of when it is loaded.
#
# qn_delay_import_libraries(VAR dll...): one library for each DLL, made
# from every procedure its import library names, so that no call of the
# program falls through to the import library the compiler links by default
# (a static import again); VAR gets the libraries to link.
function(qn_delay_import_libraries out)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/delayimport)
  file(MAKE_DIRECTORY ${folder})
  set(libraries)
  foreach(dll IN LISTS ARGN)
    find_library(QN_IMPORT_LIBRARY_${dll} NAMES ${dll} REQUIRED NO_CACHE)
    set(import ${QN_IMPORT_LIBRARY_${dll}})
    string(TOUPPER ${dll} upper)
    # Named relative to the folder: dlltool names its symbols after the file.
    set(library lib${dll}_delay.a)
    add_custom_command(OUTPUT ${folder}/${library}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DIMPORT_LIBRARY=${import} -DDLL=${upper}.dll
              -DDEF=${folder}/${dll}.def -P ${CMAKE_SOURCE_DIR}/cmake/delaydef.cmake
      COMMAND ${CMAKE_DLLTOOL} --deterministic-libraries --kill-at --input-def ${dll}.def
              --dllname ${upper}.dll --output-delaylib ${library}
      # ld drops the code section of an import library's member when nothing
      # calls the member's own symbol (the jump through __imp_, which a call
      # declared dllimport skips); here that section also holds the thunk
      # that the procedure's slot points to until its first call. Without
      # its code flag ld keeps it, and it still lands in .text.
      COMMAND ${CMAKE_OBJCOPY} --rename-section .text=.text$delay,alloc,load,readonly,contents ${library}
      WORKING_DIRECTORY ${folder}
      DEPENDS ${import} ${CMAKE_SOURCE_DIR}/cmake/delaydef.cmake
      COMMENT "Building the delay-import library of ${upper}.dll"
      VERBATIM)
    add_custom_target(delayimport_${dll} DEPENDS ${folder}/${library})
    add_library(qn_delay_${dll} INTERFACE)
    target_link_libraries(qn_delay_${dll} INTERFACE ${folder}/${library})
    add_dependencies(qn_delay_${dll} delayimport_${dll})
    list(APPEND libraries qn_delay_${dll})
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()
