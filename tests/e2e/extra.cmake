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

# One CTest test per group of scenarios (GoogleTest suites of that name).
# They share one display: one at a time.
function(qn_e2e_test name mode filter)
  add_test(NAME win32.e2e.${name}
           COMMAND bash ${e2e_script} ${e2e_state} ${mode} $<TARGET_FILE:${exe}> --gtest_filter=${filter})
  set_tests_properties(win32.e2e.${name} PROPERTIES FIXTURES_REQUIRED e2e RESOURCE_LOCK e2e_display
                       WORKING_DIRECTORY ${e2e_work} TIMEOUT 300
                       FAIL_REGULAR_EXPRESSION "SKIPPED|\\] 0 tests from")
  if(mode STREQUAL "unprivileged")
    set_tests_properties(win32.e2e.${name} PROPERTIES ENVIRONMENT "${e2e_kit}")
  endif()
endfunction()
# Modes (e2e.sh): run = the main prefix; restart = a prefix of its own, as a
# restart ends every process of its prefix; dpi = a prefix of its own, whose
# DPI the scenarios set; unprivileged = as user nobody.
# The Walkthrough suite is the main job's automatic user, not a scenario.
qn_e2e_test(welcome run "*Welcome.*")
qn_e2e_test(update run "Update.*")
qn_e2e_test(folder run "*FolderLookup.*:FolderField.*:BadFolder.*")
qn_e2e_test(check run "*VersionCheck.*")
qn_e2e_test(inuse run "InUse.*")
qn_e2e_test(restart restart "Restart.*")
qn_e2e_test(readonly unprivileged "ReadOnly.*")
qn_e2e_test(damaged run "*Damaged.*")
qn_e2e_test(window run "*ShowCommand.*:PaintedWindow.*:ProgressRequests.*")
qn_e2e_test(close run "Close.*")
qn_e2e_test(silent run "*Silent*:WizardSwitches.*:SecondUpdate.*")
qn_e2e_test(dpi dpi "PaintedAtDpi.*")
