# The fuzz build: every target, the core included, carries libFuzzer's coverage hooks and the
# address and undefined-behaviour sanitizers; only the programs in fuzz/ take libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KORVEX_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
endif()
if(KORVEX_SANITIZE)
  message(FATAL_ERROR "KORVEX_FUZZ brings its own sanitizers: leave KORVEX_SANITIZE empty")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)
