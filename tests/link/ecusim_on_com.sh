#!/bin/sh
# Runs a Windows program under wine against korvex-ecusim of the Linux side: the tool's
# pseudo-terminal becomes COM3 and COM200 of the wine prefix (both the same line, one past
# COM9), named to the program in KORVEX_TEST_COM_PORT and KORVEX_TEST_HIGH_COM_PORT.
#   ecusim_on_com.sh [--expect ERE]... ECUSIM MODEL WINEPREFIX WINE-RUN PROGRAM [ARGS...]
# Each --expect must match a line of the program's standard output. Exit 77 (skipped) when
# there is no korvex-ecusim to run.
set -u
expects=""
while [ "${1:-}" = "--expect" ]; do
  expects="$expects$2
"
  shift 2
done
ecusim=$1 model=$2 prefix=$3 wine_run=$4
shift 4
if [ -z "$ecusim" ] || [ ! -x "$ecusim" ]; then
  echo "no korvex-ecusim for the build machine (configure with -DKORVEX_HOST_ECUSIM=PATH)"
  exit 77
fi
work=$(mktemp -d)
"$ecusim" --model "$model" --ignore-tester-speed >"$work/ecusim.log" 2>&1 &
ecusim_pid=$!
stop() {
  kill -INT "$ecusim_pid" 2>/dev/null
  wait "$ecusim_pid" 2>/dev/null
  rm -f "$prefix/dosdevices/com3" "$prefix/dosdevices/com200"
  rm -rf "$work"
}
trap stop EXIT
pty=""
for _ in $(seq 100); do
  pty=$(head -n 1 "$work/ecusim.log")
  case "$pty" in /dev/*) break ;; esac
  sleep 0.05
done
case "$pty" in
  /dev/*) ;;
  *) echo "korvex-ecusim did not start:"; cat "$work/ecusim.log"; exit 1 ;;
esac
mkdir -p "$prefix/dosdevices"
ln -sfn "$pty" "$prefix/dosdevices/com3"
ln -sfn "$pty" "$prefix/dosdevices/com200"

WINEPREFIX=$prefix KORVEX_TEST_COM_PORT=COM3 KORVEX_TEST_HIGH_COM_PORT=COM200 \
  "$wine_run" "$@" >"$work/out.crlf"
status=$?
# Text written to a Windows program's standard output has CR LF line ends.
tr -d '\r' <"$work/out.crlf" >"$work/out"
cat "$work/out"
echo "--- korvex-ecusim ($model) on $pty:"
cat "$work/ecusim.log"
[ "$status" -eq 0 ] || exit "$status"
printf '%s' "$expects" | while IFS= read -r pattern; do
  if ! grep -Eq -- "$pattern" "$work/out"; then
    echo "no line of the output matches: $pattern"
    exit 1
  fi
done
