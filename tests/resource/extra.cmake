# The resource test program carries three packages, each as resource type
# 100, 101 or 102 with name 100, built during the build; the test compares
# each with the same package read from its file. Plus a string table and
# the other kinds of resources a stamp must keep (kept.rc).
set(res_dir ${CMAKE_CURRENT_BINARY_DIR}/resource)
file(MAKE_DIRECTORY ${res_dir})

# A text large enough for several chunks.
string(REPEAT "Quillon II writes letters, reports and books; page 0123456789.\r\n" 6000 big_text)
file(CONFIGURE OUTPUT ${res_dir}/MANUAL.TXT CONTENT "${big_text}")

set(sample ${CMAKE_SOURCE_DIR}/res/sample)
# A package without entries is its header alone (patchtool builds none: a
# build without files is a usage error), as an older writer left it.
execute_process(COMMAND bash -c "printf '\\374\\011\\000\\000' >empty.pkg && head -c 2552 /dev/zero >>empty.pkg"
                WORKING_DIRECTORY ${res_dir} COMMAND_ERROR_IS_FATAL ANY)
qn_build_package(OUTPUT ${res_dir}/multi.pkg TARGET QNII.EXE ACCEPT_FILES ${sample}/v1/QNII.EXE
                 DESCRIPTION "several chunks"
                 FILES ${res_dir}/MANUAL.TXT ${sample}/v2/QNII.EXE ${sample}/v2/README.TXT)
qn_build_package(OUTPUT ${res_dir}/one.pkg TARGET QNII.EXE ACCEPT_FILES ${sample}/v1/QNII.EXE
                 ${sample}/v2/QNII.EXE DESCRIPTION "one file" FILES ${sample}/v2/QNII.DIC)

qn_embed_resource(${exe} 100 ${res_dir}/empty.pkg)
qn_embed_resource(${exe} 101 ${res_dir}/multi.pkg)
qn_embed_resource(${exe} 102 ${res_dir}/one.pkg)
target_sources(${exe} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/strings.rc ${CMAKE_CURRENT_LIST_DIR}/kept.rc)
target_compile_definitions(${exe} PRIVATE QN_RESOURCE_PACKAGES="${res_dir}" QN_UPDATER="$<TARGET_FILE:qnupdate>"
                           QN_PATCHTOOL="$<TARGET_FILE:patchtool>")
# The stamp is checked on the real updater too (its icon and dialogs).
add_dependencies(${exe} qnupdate patchtool)

# An updater-like program for the stamp test: it reads the package it carries.
add_executable(pkgprobe ${CMAKE_CURRENT_LIST_DIR}/probe/pkgprobe.cpp)
target_link_libraries(pkgprobe PRIVATE package codec bcl)
target_compile_options(pkgprobe PRIVATE ${QN_WARNING_FLAGS})
qn_embed_package(pkgprobe ${res_dir}/one.pkg)

# The native patchtool, built from the same sources with the host's
# compiler: the stamp test compares its stamps with those of patchtool.exe.
# A run that has just built the host preset names its patchtool here
# (scripts/test.sh, scripts/main.sh); otherwise this build makes its own.
set(QN_HOST_PATCHTOOL "" CACHE FILEPATH "The host build's patchtool, built from this checkout (empty: build one)")
if(QN_HOST_PATCHTOOL AND EXISTS ${QN_HOST_PATCHTOOL})
  set(host_patchtool ${QN_HOST_PATCHTOOL})
else()
  include(ExternalProject)
  if(CMAKE_GENERATOR MATCHES "Make")
    set(host_tool_build $(MAKE) patchtool) # shares the build's job slots
  else()
    set(host_tool_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target patchtool)
  endif()
  ExternalProject_Add(host_patchtool
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-tool
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
    BUILD_COMMAND ${host_tool_build}
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE)
  set(host_patchtool ${CMAKE_BINARY_DIR}/host-tool/tools/patchtool/patchtool)
endif()

add_test(NAME win32.resource.stamp
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/stamp-test.sh ${CMAKE_BINARY_DIR}/wine-run.sh
                 $<TARGET_FILE:patchtool> ${host_patchtool} $<TARGET_FILE:pkgprobe> ${QN_TEST_SCRATCH}/stamp)
set_tests_properties(win32.resource.stamp PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# The version resources and manifests of the shipped programs, read back
# from the built executables.
add_dependencies(${exe} qnupdate qnupdate_bare patchtool)
target_link_libraries(${exe} PRIVATE version)
target_compile_definitions(${exe} PRIVATE
  QN_UPDATER_EXE="$<TARGET_FILE:qnupdate>"
  QN_BARE_UPDATER_EXE="$<TARGET_FILE:qnupdate_bare>"
  QN_PATCHTOOL_EXE="$<TARGET_FILE:patchtool>"
  QN_VERSION="${PROJECT_VERSION}")
