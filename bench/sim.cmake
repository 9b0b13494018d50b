# The simulated K-line's wire thread while a tester idles and while it asks every 55 ms. The
# thread's processor time and wake-ups are read from /proc.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(sim_bench ${CMAKE_CURRENT_LIST_DIR}/sim_bench.cpp)
  target_link_libraries(sim_bench PRIVATE korvex_core benchmark::benchmark)
endif()
