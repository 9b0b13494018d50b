#!/bin/sh
# A copy of korvex-cli.exe in a folder of its own, started once under wine: it writes the
# program's settings file korvex.ini beside itself, byte for byte the built-in default (BOM,
# CR LF), and none into the per-user folder.
#   first_start_beside_exe.sh WINEPREFIX WINE-RUN KORVEX-CLI-EXE DEFAULT-INI
set -u
prefix=$1 wine_run=$2 exe=$3 default_ini=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/korvex-cli.exe"
WINEPREFIX=$prefix "$wine_run" "$work/korvex-cli.exe" models >"$work/out" || {
  cat "$work/out"; exit 1; }
grep -q "^MIUG3	MIUG3" "$work/out" || { echo "models did not list MIUG3:"; cat "$work/out"; exit 1; }
cmp "$work/korvex.ini" "$default_ini" || exit 1
if ls "$prefix"/drive_c/users/*/AppData/Roaming/Korvex/korvex.ini 2>/dev/null; then
  echo "a settings file went into the per-user folder as well"
  exit 1
fi
echo "korvex.ini beside the program is the built-in default, byte for byte"
