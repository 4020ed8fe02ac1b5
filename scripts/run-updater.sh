#!/usr/bin/env bash
# Installs the old sample version of Quillon II (res/sample/v1) into a
# scratch folder of a Wine prefix, C:\Quillon II, and runs the updater with
# QNII_InstPath naming it.
#
#   scripts/run-updater.sh [--xvfb] [BUILD_DIR]      (BUILD_DIR: build/win32)
#
# The updater is a copy of the build's qnupdate.exe stamped with the sample
# update (res/sample/v2) plus a library of document templates: the sample
# alone is written in a few milliseconds, before its Progress dialog could
# ever be seen. BUILD_DIR/updater-run/update holds what the product folder
# is to hold afterwards.
#
# With DISPLAY set (and no --xvfb) the updater opens on that display for
# you to click through. Otherwise it runs on an Xvfb server of its own,
# driven automatically like a user, and a screenshot of every step is saved.
# Everything Wine writes stays in BUILD_DIR/updater-run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/lib/wine.sh

headless=0
if [ "${1:-}" = "--xvfb" ]; then headless=1; shift; fi
[ -n "${DISPLAY:-}" ] || headless=1
build=$(cd "${1:-build/win32}" && pwd)
updater=$build/app/qnupdate.exe
patchtool=$build/tools/patchtool/patchtool.exe
driver=$build/tests/test_e2e.exe
for f in "$updater" "$patchtool"; do
  [ -f "$f" ] || { echo "no $f: build the win32 preset first" >&2; exit 1; }
done
[ "$headless" -eq 0 ] || [ -f "$driver" ] || { echo "no $driver: build the win32 preset with its tests" >&2; exit 1; }

run_dir=$build/updater-run
shots=$run_dir/screenshots
say() { printf '[run-updater] %s\n' "$*"; }

# The templates: text-like files, so that the codec has work on each.
say "making the update: res/sample/v2 and 1000 templates"
update=$run_dir/update
rm -rf "$update"; mkdir -p "$update" "$shots"
cp res/sample/v2/* "$update/"
awk -v dir="$update" 'BEGIN {
  srand(1996); n = split("Dear Sir or Madam, yours faithfully report chapter index page margin table", w, " ")
  for (f = 1; f <= 1000; f++) {
    name = sprintf("%s/TPL%04d.QNT", dir, f)
    for (l = 0; l < 60; l++) { s = ""; for (k = 0; k < 8; k++) s = s w[int(rand() * n) + 1] " "; print s l > name }
    close(name)
  } }'
touch -d '2026-11-02 09:30:00' "$update"/*
updater_run=$run_dir/qnupdate-sample.exe

# The package is built from inside the folder: 1004 plain names fit a
# Windows command line, 1004 full paths would not.
wine_use "$build/wineprefix" "$build/wine-home"
wine_prepare
wine_server_start
(cd "$update" && timeout 300 wine "$patchtool" build -o "$run_dir/sample-with-templates.pkg" \
   --target QNII.EXE --accept-file "$root/res/sample/v1/QNII.EXE" \
   --description "Quillon II 1.1 update with templates (sample)" -- * </dev/null)
timeout 300 wine "$patchtool" stamp "$updater" "$run_dir/sample-with-templates.pkg" -o "$updater_run" </dev/null
wine_server_stop

wine_use "$run_dir/prefix" "$run_dir/home"
cleanup() {
  wine_server_stop
  xvfb_stop "$run_dir"
}
trap cleanup EXIT

if [ "$headless" -eq 1 ]; then
  xvfb_start "$run_dir" 161 230
fi

wine_prepare
# Without a window manager (Xvfb) a Wine virtual desktop gives the window
# its caption and lets it be maximized; on your own display your window
# manager does that.
if [ "$headless" -eq 1 ]; then wine_desktop on; else wine_desktop off; fi
# The desktop of a Wine session is made by its first program: start the
# updater's session afresh, with the setting above.
wine_server_stop

product=$WINEPREFIX/drive_c/Quillon\ II
rm -rf "$product"; mkdir -p "$product"
cp res/sample/v1/* "$product/"
touch -d '2026-03-15 14:00:00' "$product"/*
say "installed Quillon II 1.0 (res/sample/v1) in C:\\Quillon II = $product"
export QNII_InstPath='C:\Quillon II'

rc=0
if [ "$headless" -eq 1 ]; then
  rm -f "$shots"/*.png
  say "running the updater, driven automatically"
  QN_WALK_UPDATER=$updater_run QN_WALK_SHOTS=$shots \
    timeout -k 10 300 wine "$driver" --gtest_filter=Walkthrough.* </dev/null || rc=$?
  say "screenshots in $shots:"
  ls "$shots"
else
  say "running the updater on $DISPLAY: click through it"
  wine "$updater_run" </dev/null || rc=$?
fi
say "updater run ended ($rc); the product folder now holds $(ls "$product" | wc -l) files:"
ls -l --time-style=+"%Y-%m-%d %H:%M:%S" "$product" | sed -n 1,8p
exit $rc
