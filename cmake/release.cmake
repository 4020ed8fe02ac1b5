# Release outputs: small and stripped, and the same bytes whatever the path
# of the checkout, the build folder or the time of the build.

# No path of this machine: sources and build files are named relative to the
# tree. GCC uses the last map that matches, and the build folder may lie
# inside the source folder, so it comes last.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)

# Each object's own seed, named by its path inside the build folder (which
# the Makefile generator writes relative), instead of a random one.
foreach(lang C CXX)
  string(REPLACE "<FLAGS>" "<FLAGS> -frandom-seed=<OBJECT>"
         CMAKE_${lang}_COMPILE_OBJECT "${CMAKE_${lang}_COMPILE_OBJECT}")
endforeach()

# Small: every function in a section of its own, and the linker drops those
# that nothing uses; no symbols. (Zero-filled data in sections of their own
# would land in the PE file's .data and take room on the disk, so data
# sections only off Windows.) The whole-program optimiser is left out: this
# cross compiler fails on patchtool with it.
set(size_options -ffunction-sections)
if(NOT WIN32)
  list(APPEND size_options -fdata-sections)
endif()
add_compile_options(${size_options})
add_link_options(-Wl,--gc-sections -s)

# Archives without dates, owners or modes. The members keep the order of the
# sources, which the globs sort.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  # The Windows link first gathers an executable's objects in an archive.
  string(REPLACE "<CMAKE_AR> qc " "<CMAKE_AR> qcD " CMAKE_${lang}_LINK_EXECUTABLE
         "${CMAKE_${lang}_LINK_EXECUTABLE}")
endforeach()

# The date the executables carry: SOURCE_DATE_EPOCH when set, otherwise the
# last commit's. ld writes it as the PE timestamp.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QN_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE QN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result)
  if(NOT git_result EQUAL 0)
    message(FATAL_ERROR "no SOURCE_DATE_EPOCH and no git history to take the date from")
  endif()
endif()

if(WIN32)
  # windres would preprocess with whichever compiler the alternatives
  # system names i686-w64-mingw32-gcc on the machine; the build's own.
  string(APPEND CMAKE_RC_FLAGS " --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E"
         " --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED")
  foreach(lang C CXX)
    set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QN_SOURCE_DATE_EPOCH})
  endforeach()
else()
  # No build id: nothing reads it. The C++ and GCC runtimes inside, so that
  # the program needs no more than glibc of the machine it runs on.
  add_link_options(-Wl,--build-id=none -static-libstdc++ -static-libgcc)
endif()
