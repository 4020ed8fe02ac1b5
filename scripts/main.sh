#!/usr/bin/env bash
# The main job: builds both presets, builds the sample update package from
# the sample product (res/sample: version 1.0 installed, version 1.1 the
# update), shows and verifies it with patchtool on Linux and under Wine, and
# applies it to a scratch copy of the installed version 1.0. Then the
# updater itself (a copy of qnupdate.exe carrying the same sample update and
# a library of templates, so that its Progress dialog can be seen) updates
# version 1.0 installed in a scratch folder of a Wine prefix: on your display
# when DISPLAY is set, otherwise on an Xvfb server, driven automatically,
# with a screenshot of every step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/lib/build.sh

bash scripts/setup.sh
echo "== configure and build: host"
qn_build host
# The win32 build's stamp test takes the native patchtool just built.
echo "== configure and build: win32"
QN_CONFIGURE=$(qn_host_tool_setting) qn_build win32

out=$root/build/main-job
rm -rf "$out"; mkdir -p "$out/update" "$out/installed"
cp res/sample/v2/* "$out/update/"
cp res/sample/v1/* "$out/installed/"
# Release dates of the sample files (git keeps no dates).
touch -d '2026-11-02 09:30:00' "$out"/update/*
touch -d '2026-03-15 14:00:00' "$out"/installed/*

tool=build/host/tools/patchtool/patchtool
wine_tool=(build/win32/wine-run.sh build/win32/tools/patchtool/patchtool.exe)

echo "== build the sample package"
$tool build -o "$out/sample.pkg" --target QNII.EXE --accept-file "$out/installed/QNII.EXE" \
  --description "Quillon II 1.1 update (sample)" "$out"/update/*

echo "== list it (Linux build)"
$tool list "$out/sample.pkg"
echo "== verify it (Windows build under Wine)"
bash build/win32/wine-server.sh start
"${wine_tool[@]}" verify "$out/sample.pkg"

echo "== apply it to the installed version 1.0 (Windows build under Wine)"
"${wine_tool[@]}" extract "$out/sample.pkg" "$out/installed"
bash build/win32/wine-server.sh stop
diff -r "$out/update" "$out/installed" && echo "the installed files now equal version 1.1"
ls -l --time-style=+'%Y-%m-%d %H:%M:%S' "$out/installed"

echo "== the updater, qnupdate.exe, under Wine"
run_dir=$root/build/win32/updater-run
product="$run_dir/prefix/drive_c/Quillon II"
updater_rc=0
bash scripts/run-updater.sh build/win32 || updater_rc=$?
if diff -r "$run_dir/update" "$product" >/dev/null; then
  echo "the updater brought C:\Quillon II to version 1.1"
elif [ -n "${DISPLAY:-}" ]; then
  echo "C:\Quillon II is not at version 1.1 (the wizard was left before the end?)"
else
  echo "FAILED: the automatic run did not bring C:\Quillon II to version 1.1" >&2; exit 1
fi
[ "$updater_rc" -eq 0 ] || { echo "FAILED: the updater run ended with $updater_rc" >&2; exit 1; }

echo "done: package in $out/sample.pkg, updated files in $out/installed (patchtool)"
echo "      and in $product (the updater)"
[ -n "${DISPLAY:-}" ] || echo "      screenshots of the updater's steps in $run_dir/screenshots"
