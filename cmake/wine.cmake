# Wine for the cross build: a prefix inside the build tree, a wrapper that
# pins the Wine environment (used as CMAKE_CROSSCOMPILING_EMULATOR) and the
# scripts that keep one wineserver alive for a test run.
set(WINE_HOME   ${CMAKE_BINARY_DIR}/wine-home)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_ENV    ${CMAKE_BINARY_DIR}/wine-env.sh)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-env.sh.in ${WINE_ENV} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-server.sh.in ${CMAKE_BINARY_DIR}/wine-server.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
