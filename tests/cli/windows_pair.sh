#!/bin/sh
# korvex-ecusim.exe and korvex-cli.exe, both under wine, on the two ends of a null-modem pair:
# socat joins two pseudo-terminals, which become COM3 (the tester's) and COM4 (the ECU's) of
# the wine prefix. Each --expect must match a line of korvex-cli's standard output. Exit 77
# (skipped) without socat.
#   windows_pair.sh [--expect ERE]... WINEPREFIX WINE-RUN ECUSIM-EXE MODEL CLI-EXE [ARGS...]
set -u
expects=""
while [ "${1:-}" = "--expect" ]; do
  expects="$expects$2
"
  shift 2
done
prefix=$1 wine_run=$2 ecusim=$3 model=$4
shift 4
command -v socat >/dev/null || { echo "no socat to join two pseudo-terminals"; exit 77; }
work=$(mktemp -d)
socat "pty,raw,echo=0,link=$work/tester" "pty,raw,echo=0,link=$work/ecu" 2>"$work/socat.log" &
socat_pid=$!
ecusim_pid=""
stop() {
  # A signal would reach wine's side of the process, not the Windows program: that ends by
  # taskkill, then what is left of its session.
  if [ -n "$ecusim_pid" ]; then
    WINEPREFIX=$prefix "$wine_run" taskkill /f /im "$(basename "$ecusim")" >/dev/null 2>&1
    kill -- "-$ecusim_pid" 2>/dev/null
  fi
  kill "$socat_pid" 2>/dev/null
  wait "$socat_pid" 2>/dev/null
  rm -f "$prefix/dosdevices/com3" "$prefix/dosdevices/com4"
  rm -rf "$work"
}
trap stop EXIT
for _ in $(seq 100); do
  [ -e "$work/tester" ] && [ -e "$work/ecu" ] && break
  sleep 0.05
done
mkdir -p "$prefix/dosdevices"
ln -sfn "$(readlink -f "$work/tester")" "$prefix/dosdevices/com3"
ln -sfn "$(readlink -f "$work/ecu")" "$prefix/dosdevices/com4"

WINEPREFIX=$prefix setsid "$wine_run" "$ecusim" --model "$model" --port COM4 \
  >"$work/ecusim.log" 2>"$work/ecusim.err" &
ecusim_pid=$!
for _ in $(seq 200); do
  [ "$(head -n 1 "$work/ecusim.log" | tr -d '\r')" = COM4 ] && break
  sleep 0.05
done
[ "$(head -n 1 "$work/ecusim.log" | tr -d '\r')" = COM4 ] || {
  echo "korvex-ecusim.exe did not start:"; cat "$work/ecusim.log" "$work/ecusim.err"; exit 1; }

WINEPREFIX=$prefix "$wine_run" "$@" >"$work/out.crlf"
status=$?
tr -d '\r' <"$work/out.crlf" >"$work/out"
cat "$work/out"
echo "--- korvex-ecusim.exe ($model) on COM4:"
tr -d '\r' <"$work/ecusim.log"
[ "$status" -eq 0 ] || exit "$status"
printf '%s' "$expects" | while IFS= read -r pattern; do
  if ! grep -Eq -- "$pattern" "$work/out"; then
    echo "no line of the output matches: $pattern"
    exit 1
  fi
done
