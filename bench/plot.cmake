# The log viewer's picture of a one-hour log: reading it, the first picture, and redraws.
if(TARGET korvex_plot)
  add_executable(plot_bench ${CMAKE_CURRENT_LIST_DIR}/plot_bench.cpp)
  target_link_libraries(plot_bench PRIVATE korvex_gui benchmark::benchmark)
endif()
