# The host build runs the semaphore and thread tests a second time under
# ThreadSanitizer: the same test sources with the library units that the
# semaphores, threads, locks and conditions are made of, all compiled with
# -fsanitize=thread (GoogleTest stays as built: its code is not
# instrumented, its locks are seen through the sanitizer's wrappers).
if(NOT WIN32)
  set(tsan_exe ${exe}_tsan)
  set(bcl_dir ${CMAKE_SOURCE_DIR}/bcl)
  add_executable(${tsan_exe} ${area_sources}
                 ${bcl_dir}/bclobj.cpp ${bcl_dir}/bcltext.cpp ${bcl_dir}/bclsem.cpp ${bcl_dir}/bclcnr.cpp ${bcl_dir}/posix/PXSEM.cpp
                 ${bcl_dir}/bclthread.cpp ${bcl_dir}/posix/PXTHREAD.cpp ${bcl_dir}/posix/PXOS.cpp)
  target_include_directories(${tsan_exe} PRIVATE ${bcl_dir} ${bcl_dir}/posix ${bcl_dir}/private
                             ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_compile_options(${tsan_exe} PRIVATE ${QN_WARNING_FLAGS} -fsanitize=thread)
  target_link_options(${tsan_exe} PRIVATE -fsanitize=thread)
  target_link_libraries(${tsan_exe} PRIVATE GTest::gtest_main)

  # Kernels with much address randomisation leave the sanitizer no room for
  # its shadow memory ("unexpected memory mapping"): run without it where
  # the system lets a process turn it off (a container may not).
  add_test(NAME host.${area}.tsan
           COMMAND sh -c "if setarch \"$(uname -m)\" -R true 2>/dev/null; then exec setarch \"$(uname -m)\" -R \"$0\"; fi; exec \"$0\""
                   $<TARGET_FILE:${tsan_exe}>)
  set_tests_properties(host.${area}.tsan PROPERTIES
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66"
    FAIL_REGULAR_EXPRESSION "WARNING: ThreadSanitizer"
    # A machine whose address space the sanitizer cannot lay out runs no
    # case at all: shown as skipped, not as a pass or a race.
    SKIP_REGULAR_EXPRESSION "ThreadSanitizer: unexpected memory mapping"
    WORKING_DIRECTORY ${QN_TEST_SCRATCH} TIMEOUT 300)
endif()
