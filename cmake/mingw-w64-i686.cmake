# Cross-build for 32-bit Windows (i686) with MinGW-w64.
set(KORVEX_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Doubles in SSE2 registers as on x86_64: the x87 unit's 80-bit intermediates round decoded
# values differently (327.68 for 327.67). Every processor Windows 8 runs on has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
