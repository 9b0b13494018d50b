# Windows test programs cross-built on Linux run under wine: ctest (and the test discovery at
# build time) starts them through the wine-run script made here, which uses one wine prefix
# for the build (KORVEX_WINE_PREFIX; shared by the builds of both processors when given).
if(NOT (CMAKE_CROSSCOMPILING AND WIN32) OR CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
find_program(KORVEX_WINE wine)
if(NOT KORVEX_WINE)
  message(STATUS "No wine: the Windows tests build but cannot run here")
  return()
endif()
set(KORVEX_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix" CACHE PATH
    "The wine prefix the Windows tests run in")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(KORVEX_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEX_WINE_RUN})
set(KORVEX_HOST_ECUSIM "" CACHE FILEPATH
    "korvex-ecusim built for this Linux machine: its virtual ECU meets the Windows programs on wine's COM ports")
