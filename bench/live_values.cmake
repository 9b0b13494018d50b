# Live values per second against the virtual ECU, on the simulated port and on a
# pseudo-terminal (Linux), each next to what its link's timing allows.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(live_values_bench ${CMAKE_CURRENT_LIST_DIR}/live_values_bench.cpp)
  target_include_directories(live_values_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/views)
  target_link_libraries(live_values_bench PRIVATE korvex_core benchmark::benchmark)
endif()
