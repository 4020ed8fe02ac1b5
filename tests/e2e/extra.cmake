# End-to-end scenarios: test_e2e.exe drives the real updater under Wine on a
# virtual desktop of an Xvfb server of its own.
target_link_libraries(${exe} PRIVATE user32 gdi32 advapi32)
# What the driver uses of the build: compiled in as its defaults, and handed
# to the unprivileged runner, which copies each to where that user can reach.
set(e2e_kit
  QN_E2E_UPDATER=$<TARGET_FILE:qnupdate>
  QN_E2E_BARE_UPDATER=$<TARGET_FILE:qnupdate_bare>
  QN_E2E_PATCHTOOL=$<TARGET_FILE:patchtool>
  QN_E2E_SAMPLE=${CMAKE_SOURCE_DIR}/res/sample
  QN_E2E_SAMPLE_PACKAGE=${CMAKE_BINARY_DIR}/app/sample.pkg)
foreach(setting IN LISTS e2e_kit)
  string(REPLACE "=" ";" pair "${setting}")
  list(GET pair 0 key)
  list(GET pair 1 value)
  target_compile_definitions(${exe} PRIVATE ${key}="${value}")
endforeach()
target_compile_definitions(${exe} PRIVATE QN_E2E_ARTIFACTS="${CMAKE_BINARY_DIR}/e2e-artifacts")
add_dependencies(${exe} qnupdate qnupdate_bare patchtool)

# The planted DLL scenarios' probe, a DLL that says when it is loaded, and
# their control, a program that loads DLLs by name as most programs do.
add_library(e2e_planted MODULE ${CMAKE_CURRENT_LIST_DIR}/probe/planted.cpp)
set_target_properties(e2e_planted PROPERTIES PREFIX "" OUTPUT_NAME planted)
add_executable(e2e_loadcontrol ${CMAKE_CURRENT_LIST_DIR}/probe/loadcontrol.cpp)
foreach(probe e2e_planted e2e_loadcontrol)
  target_compile_options(${probe} PRIVATE ${QN_WARNING_FLAGS})
endforeach()
target_compile_definitions(${exe} PRIVATE QN_E2E_PLANTED_DLL="$<TARGET_FILE:e2e_planted>"
                           QN_E2E_LOAD_CONTROL="$<TARGET_FILE:e2e_loadcontrol>")
add_dependencies(${exe} e2e_planted e2e_loadcontrol)
# The driver has its own main (main.cpp): GoogleTest without gtest_main.
get_target_property(e2e_libraries ${exe} LINK_LIBRARIES)
list(TRANSFORM e2e_libraries REPLACE "^GTest::gtest_main$" "GTest::gtest")
set_property(TARGET ${exe} PROPERTY LINK_LIBRARIES ${e2e_libraries})
# The updater's identifiers and texts (patch_dlg.h, mainwnd.h), from the
# app itself rather than copies.
target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/app)
set(QN_OWN_REGISTRATION TRUE)

# The fixture: an Xvfb server and Wine prefixes of the scenarios' own, ended
# by the cleanup whatever the scenarios did.
set(e2e_state ${CMAKE_BINARY_DIR}/e2e)
set(e2e_script ${CMAKE_CURRENT_LIST_DIR}/e2e.sh)
set(e2e_work ${e2e_state}/work)
file(MAKE_DIRECTORY ${e2e_work})
add_test(NAME win32.e2e.start COMMAND bash ${e2e_script} ${e2e_state} start)
add_test(NAME win32.e2e.stop COMMAND bash ${e2e_script} ${e2e_state} stop)
set_tests_properties(win32.e2e.start PROPERTIES FIXTURES_SETUP e2e TIMEOUT 400)
set_tests_properties(win32.e2e.stop PROPERTIES FIXTURES_CLEANUP e2e TIMEOUT 120)

# One CTest test per scenario file (win32/NAME_test.cpp: win32.e2e.NAME),
# found afresh at each build; the driver's --e2e-file runs the cases that
# file defines. A file names its mode (e2e.sh) in a line "// e2e-mode: MODE"
# where it is not "run":
#   run = the main prefix; restart = a prefix of its own, as a restart ends
#   every process of its prefix; dpi = a prefix of its own, whose DPI the
#   scenarios set; unprivileged = as user nobody; none = not a scenario,
#   registered by no test (the main job's walkthrough, the benchmark).
# They share one display: one at a time.
function(qn_e2e_test name mode file)
  add_test(NAME win32.e2e.${name}
           COMMAND bash ${e2e_script} ${e2e_state} ${mode} $<TARGET_FILE:${exe}> --e2e-file=${file})
  set_tests_properties(win32.e2e.${name} PROPERTIES FIXTURES_REQUIRED e2e RESOURCE_LOCK e2e_display
                       WORKING_DIRECTORY ${e2e_work} TIMEOUT 300
                       FAIL_REGULAR_EXPRESSION "SKIPPED|\\] 0 tests from")
  if(mode STREQUAL "unprivileged")
    set_tests_properties(win32.e2e.${name} PROPERTIES ENVIRONMENT "${e2e_kit}")
  endif()
endfunction()

# The mode a scenario file declares; "run" when it declares none.
function(qn_e2e_mode source out)
  file(STRINGS ${source} declared REGEX "^// e2e-mode:")
  list(LENGTH declared count)
  if(count EQUAL 0)
    set(${out} run PARENT_SCOPE)
    return()
  endif()
  if(count GREATER 1 OR NOT declared MATCHES "^// e2e-mode: (run|restart|dpi|unprivileged|none)$")
    message(FATAL_ERROR "${source}: one line \"// e2e-mode: MODE\" is allowed, MODE one of run, restart, dpi, "
                        "unprivileged, none; found: ${declared}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

file(GLOB e2e_scenarios CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/win32/*_test.cpp)
foreach(source IN LISTS e2e_scenarios)
  # A change of the mode line takes effect at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  qn_e2e_mode(${source} mode)
  if(mode STREQUAL "none")
    continue()
  endif()
  get_filename_component(file ${source} NAME)
  string(REGEX REPLACE "_test\\.cpp$" "" name ${file})
  qn_e2e_test(${name} ${mode} ${file})
endforeach()
