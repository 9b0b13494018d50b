#!/usr/bin/env bash
# Sets up a Debian machine for Korvex, builds it and starts it or runs its tests.
#   ./build.sh run        install what is missing, build, start Korvex
#   ./build.sh test       install what is missing, build, run all tests
#   ./build.sh test-asan  the tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./build.sh test-tsan  every test that builds without the GUI, with ThreadSanitizer
#   ./build.sh test-clang the same build and tests as test, with clang (build-clang/)
#   ./build.sh fuzz       the libFuzzer targets of fuzz/ (build-fuzz/), each run for
#                         KORVEX_FUZZ_SECONDS (60) from its seed corpus, side by side
#   ./build.sh windows    the core, the command-line tools and the core tests cross-built for
#                         32- and 64-bit Windows (MinGW-w64)
#   ./build.sh test-windows  those tests run under wine, with the COM port tests against
#                         korvex-ecusim of this machine
#   ./build.sh package    the .deb (build-package/) and the Windows zips (build-windows-*/)
#   ./build.sh test-package  the .deb installed, tried as a normal user and removed again
#                         (changes the system: for CI and throw-away machines)
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev fonts-liberation2 qt6-translations-l10n)
# Only the -posix compilers have std::thread and std::mutex. The tests build GoogleTest from
# /usr/src/googletest (libgtest-dev) with them.
mingw_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
# wine32 is what runs the 32-bit programs; it comes from the i386 architecture.
wine_packages=(wine wine64 wine32:i386 socat)  # socat: a null-modem pair of ptys
# clang with libstdc++, as GCC builds; libclang-rt-dev holds libFuzzer and the sanitizers.
clang_packages=(clang libclang-rt-dev)
# dpkg-shlibdeps and file: the .deb's dependencies; man-db and desktop-file-utils: its check.
package_packages=(dpkg-dev file)
package_test_packages=(man-db desktop-file-utils)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

install_packages() {  # extra packages...
  packages+=("$@")
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs=${KORVEX_JOBS:-$(nproc)}  # a shared machine may ask for fewer

configure_and_build() {  # folder, extra cmake arguments (later ones win)...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
}

add_i386() {
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
}

processors=(i686 x86_64)

windows_build() {  # processor
  configure_and_build "build-windows-$1" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$1.cmake" \
    -DKORVEX_GUI=OFF -DKORVEX_BENCH=OFF -DKORVEX_WINE_PREFIX="$PWD/build-wine" \
    -DKORVEX_HOST_ECUSIM="$PWD/build/src/sim/korvex-ecusim"
}

# One prefix for both processors; its first start takes half a minute. One wineserver stays up
# while the tests start wine hundreds of times.
wine_env() {
  export WINEPREFIX=$PWD/build-wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
}

# Whether wine starts one of its own programs for the processor: a failure here is this
# machine's wine, not Korvex.
wine_starts() {  # processor [wine's standard error goes to this file]
  local cmd='C:\windows\system32\cmd.exe'
  [ "$1" = i686 ] && cmd='C:\windows\syswow64\cmd.exe'
  timeout 90 wine "$cmd" /c exit </dev/null >/dev/null 2>"${2:-/dev/null}"
}

# What a failed start needs for its diagnosis.
report_wine() {  # processor
  echo "ci: wine did not start its own $1 program; this machine and the prefix:"
  uname -rm
  nproc
  df -h . /tmp || true
  ulimit -a | grep -E 'virtual|open files|processes' || true
  wine --version || true
  local dir
  for dir in system32 syswow64; do
    echo "$dir: $(ls "$WINEPREFIX/drive_c/windows/$dir" 2>/dev/null | wc -l) files"
  done
  local log
  log=$(mktemp)
  WINEDEBUG=err+all wine_starts "$1" "$log" || true
  tail -n 40 "$log"
  rm -f "$log"
}

new_wine_prefix() {
  [ -d "$WINEPREFIX" ] && { wineserver -k || true; timeout 60 wineserver -w || true; }
  rm -rf "$WINEPREFIX"
  timeout 240 wineboot --init </dev/null || echo "ci: wineboot --init ended with $?"
  timeout 300 wineserver -w || true
}

# Sets wine_runs to the processors whose programs wine starts here. A prefix that does not start
# them is made again: a first start on a loaded machine has left half a prefix.
start_wine() {
  wine_env
  trap 'wineserver -k || true' EXIT
  wine_runs=()
  local try p failed
  for try in 1 2 3; do
    [ -f "$WINEPREFIX/system.reg" ] || new_wine_prefix
    # Its own messages go to a file: a COM port test's pseudo-terminal becomes the server's
    # controlling terminal, and each hang-up of one makes it print all its objects.
    wineserver -p >"$WINEPREFIX/wineserver.log" 2>&1 || true
    # The first program started brings up wine's services (services.exe, winedevice.exe, ...),
    # which stay and would hold that program's output pipe open: ctest would wait for its end.
    failed=()
    for p in "${processors[@]}"; do wine_starts "$p" || failed+=("$p"); done
    [ ${#failed[@]} -eq 0 ] && break
    for p in "${failed[@]}"; do report_wine "$p"; done
    wineserver -k || true
    timeout 60 wineserver -w || true
    if [ "$try" -lt 3 ]; then
      echo "ci: the wine prefix is made again (try $((try + 1)) of 3)"
      rm -f "$WINEPREFIX/system.reg"
    fi
  done
  for p in "${processors[@]}"; do
    [[ " ${failed[*]} " == *" $p "* ]] || wine_runs+=("$p")
  done
  if [ ${#failed[@]} -ne 0 ]; then
    wineserver -p >"$WINEPREFIX/wineserver.log" 2>&1 || true
    for p in "${wine_runs[@]}"; do wine_starts "$p" || true; done
  fi
}

# The tests that run korvex-ecusim of this machine need it built.
host_ecusim() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_WERROR=ON
  cmake --build build -j"$jobs" --target korvex-ecusim
}

package_deb() {
  install_packages "${package_packages[@]}"
  configure_and_build build-package -DCMAKE_INSTALL_PREFIX=/usr -DKORVEX_TESTS=OFF \
    -DKORVEX_BENCH=OFF
  (cd build-package && rm -f ./*.deb && cpack)
}

run_tests() {  # folder, ctest arguments...
  local dir=$1
  shift
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

# One fuzz target for `seconds`: new inputs go to build-fuzz/corpus/<name>/ (the seeds in
# fuzz/corpus/ stay as they are), a finding to build-fuzz/findings/. The last lines of its log
# tell the executions.
fuzz_one() {  # name, seconds
  local name=$1 dict=()
  mkdir -p "build-fuzz/corpus/$name" build-fuzz/findings
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  local status=0
  # A KWP2000 answer is at most 261 bytes and the inputs' other texts are short: longer inputs
  # would only slow the search.
  "build-fuzz/fuzz/fuzz_$name" -max_total_time="$2" -max_len=1024 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="build-fuzz/findings/$name-" \
    "build-fuzz/corpus/$name" "fuzz/corpus/$name" \
    >"build-fuzz/fuzz_$name.log" 2>&1 || status=$?
  echo "$status" >"build-fuzz/fuzz_$name.status"
}

run_fuzzers() {  # seconds
  local names=() failed=0
  for dir in fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
  for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$name" "$1" &
  done
  wait
  for name in "${names[@]}"; do
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/fuzz_$name.log")
    if [ "$(cat "build-fuzz/fuzz_$name.status")" != 0 ]; then
      echo "fuzz: $name found a fault (build-fuzz/findings/):"
      tail -n 40 "build-fuzz/fuzz_$name.log"
      failed=1
    else
      echo "fuzz: $name ${runs:-?} executions, nothing found"
    fi
  done
  return "$failed"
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
  test-clang)
    install_packages "${clang_packages[@]}"
    configure_and_build build-clang -DCMAKE_CXX_COMPILER=clang++
    run_tests build-clang
    ;;
  fuzz)
    install_packages "${clang_packages[@]}"
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_WERROR=ON \
      -DCMAKE_CXX_COMPILER=clang++ -DKORVEX_FUZZ=ON -DKORVEX_GUI=OFF -DKORVEX_TESTS=OFF \
      -DKORVEX_BENCH=OFF
    cmake --build build-fuzz -j"$jobs" --target fuzzers
    run_fuzzers "${KORVEX_FUZZ_SECONDS:-60}"
    ;;
  windows)
    install_packages "${mingw_packages[@]}"
    for p in "${processors[@]}"; do windows_build "$p"; done
    ;;
  test-windows)
    add_i386
    install_packages "${mingw_packages[@]}" "${wine_packages[@]}"
    host_ecusim
    start_wine
    for p in "${processors[@]}"; do
      windows_build "$p"
      if [[ " ${wine_runs[*]} " == *" $p "* ]]; then
        run_tests "build-windows-$p"
      else
        echo "ci: NOT RUN: the $p tests; this machine's wine does not start $p programs (above)"
      fi
    done
    # Set on a machine whose wine must run them all.
    [ -z "${KORVEX_WINE_REQUIRED:-}" ] || [ ${#wine_runs[@]} -eq ${#processors[@]} ]
    ;;
  package)
    install_packages "${mingw_packages[@]}"
    package_deb
    for p in "${processors[@]}"; do
      windows_build "$p"
      (cd "build-windows-$p" && rm -f ./*.zip && cpack)
    done
    ls -l build-package/*.deb build-windows-*/*.zip
    ;;
  test-package)
    install_packages "${package_test_packages[@]}"
    package_deb
    $sudo .ci/check_deb build-package/korvex_*.deb
    ;;
  *)
    sed -n '2,16p' "$0"
    exit 2
    ;;
esac
