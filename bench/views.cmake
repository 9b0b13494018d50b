# The measurement cycle against the virtual ECU, and the main thread's share of each cycle.
add_executable(views_cycle_bench ${CMAKE_CURRENT_LIST_DIR}/views_cycle_bench.cpp)
target_include_directories(views_cycle_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/views)
target_link_libraries(views_cycle_bench PRIVATE korvex_core benchmark::benchmark)

if(TARGET korvex_gui)
  add_executable(views_event_bench ${CMAKE_CURRENT_LIST_DIR}/views_event_bench.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/base/recording_shell.cpp)
  target_include_directories(views_event_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/views)
  target_link_libraries(views_event_bench PRIVATE korvex_gui benchmark::benchmark)
endif()
