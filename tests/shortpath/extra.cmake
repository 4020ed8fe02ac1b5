# The updater's rule for shortening a path to a width is portable: compiled
# in here, it is tested on both builds without the rest of the updater.
target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/app/shortpath.cpp)
target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/app)
