# The KWP2000 link against a simulated ECU that answers at once. Thread CPU times are read
# through POSIX clocks.
if(NOT WIN32)
  add_executable(link_bench
    ${CMAKE_CURRENT_LIST_DIR}/link_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/link/scripted_ecu.cpp)
  target_include_directories(link_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/link)
  target_link_libraries(link_bench PRIVATE korvex_core benchmark::benchmark)
endif()
