# Cross-build for Windows with MinGW-w64 from a Linux machine; the toolchain files of the two
# processors set KORVEX_MINGW_PROCESSOR (i686 or x86_64) and include this one. Only the -posix
# compilers have std::thread and std::mutex; -static keeps their runtime out of the DLL search.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KORVEX_MINGW_PROCESSOR})
set(KORVEX_MINGW_TRIPLET ${KORVEX_MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVEX_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
