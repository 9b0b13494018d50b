#!/usr/bin/env bash
# Sets up a Debian machine for Korvex, builds it and starts it or runs its tests.
#   ./build.sh run        install what is missing, build, start Korvex
#   ./build.sh test       install what is missing, build, run all tests
#   ./build.sh test-asan  the tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./build.sh test-tsan  every test that builds without the GUI, with ThreadSanitizer
#   ./build.sh windows    the core and the command-line tools cross-built for Windows (MinGW-w64)
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev fonts-liberation2 qt6-translations-l10n)

install_packages() {  # extra packages...
  packages+=("$@")
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs=$(nproc)

configure_and_build() {  # folder, extra cmake arguments (later ones win)...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
}

run_tests() {  # folder, ctest arguments...
  local dir=$1
  shift
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

case "${1:-}" in
  run)
    install_packages
    configure_and_build build
    exec ./build/korvex
    ;;
  test)
    install_packages
    configure_and_build build
    run_tests build
    ;;
  test-asan)
    install_packages
    # The plain build checks the warnings; sanitized, optimised code draws false ones from GCC.
    configure_and_build build-asan -DKORVEX_SANITIZE=address,undefined -DKORVEX_BENCH=OFF \
      -DKORVEX_WERROR=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      LSAN_OPTIONS=suppressions=$PWD/.ci/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
      run_tests build-asan
    ;;
  test-tsan)
    install_packages
    configure_and_build build-tsan -DKORVEX_SANITIZE=thread -DKORVEX_GUI=OFF -DKORVEX_BENCH=OFF \
      -DKORVEX_WERROR=OFF
    # All of them: the link, drivers, sim, app, views, logging and CLI tests run threads (the CLI
    # tests run the sanitized korvex-cli and korvex-ecusim).
    TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan
    ;;
  windows)
    install_packages g++-mingw-w64-x86-64-posix
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKORVEX_GUI=OFF \
      -DKORVEX_TESTS=OFF -DKORVEX_BENCH=OFF -DKORVEX_WERROR=ON
    cmake --build build-windows -j"$jobs"
    ;;
  *)
    sed -n '2,8p' "$0"
    exit 2
    ;;
esac
