#!/usr/bin/env bash
# Installs the old sample version of Quillon II (res/sample/v1) into a
# scratch folder of a Wine prefix, C:\Quillon II, and runs the updater
# (qnupdate.exe, carrying the sample update) with QNII_InstPath naming it.
#
#   scripts/run-updater.sh [--xvfb] [BUILD_DIR]      (BUILD_DIR: build/win32)
#
# With DISPLAY set (and no --xvfb) the updater opens on that display for
# you to click through. Otherwise it runs on an Xvfb server of its own,
# driven automatically like a user, and a screenshot of every step is saved.
# Everything Wine writes stays in BUILD_DIR/updater-run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

headless=0
if [ "${1:-}" = "--xvfb" ]; then headless=1; shift; fi
[ -n "${DISPLAY:-}" ] || headless=1
build=$(cd "${1:-build/win32}" && pwd)
updater=$build/app/qnupdate.exe
driver=$build/tests/test_e2e.exe
[ -f "$updater" ] || { echo "no $updater: build the win32 preset first" >&2; exit 1; }
[ "$headless" -eq 0 ] || [ -f "$driver" ] || { echo "no $driver: build the win32 preset with its tests" >&2; exit 1; }

run_dir=$build/updater-run
shots=$run_dir/screenshots
export WINEPREFIX=$run_dir/prefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
export HOME=$run_dir/home XDG_CONFIG_HOME=$run_dir/home/config XDG_CACHE_HOME=$run_dir/home/cache
export XDG_DATA_HOME=$run_dir/home/data
mkdir -p "$HOME" "$shots"

say() { printf '[run-updater] %s\n' "$*"; }

xvfb_pid=""
cleanup() {
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ "$headless" -eq 1 ]; then
  for n in $(seq 161 230); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=:$n; break; fi
    kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  done
  [ -n "$xvfb_pid" ] || { say "no free X display for Xvfb"; exit 1; }
  say "Xvfb on $DISPLAY"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating the Wine prefix $WINEPREFIX (once)"
  timeout 120 wineboot -i </dev/null >/dev/null 2>&1 || true
fi
# Dialogs use "MS Shell Dlg", which Wine serves with its own Tahoma.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Without a window manager (Xvfb) a Wine virtual desktop gives the window
# its caption and lets it be maximized; on your own display your window
# manager does that.
desktop_key='HKCU\Software\Wine\Explorer'
if [ "$headless" -eq 1 ]; then
  timeout 60 wine reg add "$desktop_key" /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  timeout 60 wine reg add "$desktop_key\\Desktops" /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
else
  timeout 60 wine reg delete "$desktop_key" /v Desktop /f </dev/null >/dev/null 2>&1 || true
fi
# The desktop of a Wine session is made by its first program: start the
# updater's session afresh, with the setting above.
timeout 30 wineserver -k 2>/dev/null || true
timeout 30 wineserver -w 2>/dev/null || true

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
  QN_WALK_UPDATER=$updater QN_WALK_SHOTS=$shots \
    timeout -k 10 300 wine "$driver" --gtest_filter=Walkthrough.* </dev/null || rc=$?
  say "screenshots in $shots:"
  ls "$shots"
else
  say "running the updater on $DISPLAY: click through it"
  wine "$updater" </dev/null || rc=$?
fi
say "updater run ended ($rc); the product folder now holds:"
ls -l --time-style=+'%Y-%m-%d %H:%M:%S' "$product"
exit $rc
