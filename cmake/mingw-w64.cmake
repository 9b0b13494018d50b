# The earlier name of the 64-bit toolchain file.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
