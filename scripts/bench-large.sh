#!/usr/bin/env bash
# A package of about a gigabyte, stamped, verified and applied under Wine,
# with the peak memory (/usr/bin/time -v) and the time of each step:
#   build    the native patchtool (not measured against anything)
#   stamp    patchtool.exe under Wine, and the native patchtool: the same bytes
#   verify   patchtool.exe verify of the stamped updater
#   extract  patchtool.exe extract of the stamped updater into an installed 1.0
#   updater  the stamped qnupdate.exe, driven through its wizard by the
#            end-to-end driver (suite LargePackage); its peak memory is read
#            from /proc while it runs
# The data: the DLL folder below three times over, each copy under other
# names, and the sample's new QNII.EXE as the target: about 2260 files,
# 1.6 GB, a package of about 0.9 GB. Work files stay in build/bench-large
# (about 6 GB while it runs).
#
#   bench-large.sh [--keep]    --keep: leave the work files
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
keep=0
[ "${1:-}" = --keep ] && keep=1
dir=/usr/lib/i386-linux-gnu/wine/i386-windows

say() { printf '%s\n' "$*"; }
die() { printf 'bench-large: %s\n' "$*" >&2; exit 1; }

bash scripts/setup.sh >/dev/null
. scripts/lib/build.sh
export QN_JOBS=$(qn_jobs 6)
qn_build bench patchtool >/dev/null
qn_build win32 patchtool qnupdate test_e2e >/dev/null
tool=$root/build/bench/tools/patchtool/patchtool
win=$root/build/win32
wine_tool=$win/tools/patchtool/patchtool.exe

work=$root/build/bench-large
rm -rf "$work"; mkdir -p "$work/source"
cleanup() {
  "$win/wine-server.sh" stop >/dev/null 2>&1 || true
  bash tests/e2e/e2e.sh "$work/e2e" stop >/dev/null 2>&1 || true
  [ "$keep" -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT

# ---- data: hard links, so that the copies cost no disk
for copy in a b c; do
  for f in "$dir"/*; do ln "$f" "$work/source/$copy-$(basename "$f")" 2>/dev/null || cp "$f" "$work/source/$copy-$(basename "$f")"; done
done
cp res/sample/v2/QNII.EXE "$work/source/"
files=$(ls "$work/source" | wc -l)
bytes=$(du -sbl "$work/source" | cut -f1) # each link counted
gb() { awk -v b="$1" 'BEGIN { printf "%.2f GB", b / 1e9 }'; }

# Runs a command under /usr/bin/time -v; prints "seconds peak-MB" of it.
measured() {
  local log=$1; shift
  /usr/bin/time -v "$@" >"$log.out" 2>"$log.time" || { cat "$log.out" "$log.time" >&2; die "failed: $*"; }
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log.time" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.1f", s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log.time")
  printf '%s s, peak %d MB' "$wall" $((rss / 1024))
}

results=()
note() { results+=("$(printf '%-34s %s' "$1" "$2")"); say "$1: $2"; }

r=$(measured "$work/build" "$tool" build -o "$work/large.pkg" --target QNII.EXE --accept-file res/sample/v1/QNII.EXE \
  --description "Quillon II 1.1 with three libraries" "$work/source"/*)
pkg_bytes=$(stat -c %s "$work/large.pkg")
note "build (native)" "$r"
say "data: $files files, $(gb "$bytes"); package $(gb "$pkg_bytes") ($pkg_bytes bytes)"

"$win/wine-server.sh" start >/dev/null
note "stamp (patchtool.exe, Wine)" "$(measured "$work/stamp-wine" "$win/wine-run.sh" "$wine_tool" stamp "$win/app/qnupdate.exe" "$work/large.pkg" -o "$work/large.exe")"
note "stamp (native)" "$(measured "$work/stamp-native" "$tool" stamp "$win/app/qnupdate.exe" "$work/large.pkg" -o "$work/large-native.exe")"
cmp "$work/large.exe" "$work/large-native.exe" || die "the two stamps differ"
rm "$work/large-native.exe"
say "stamped updater: $(gb "$(stat -c %s "$work/large.exe")"), the same bytes from both builds"
note "verify (patchtool.exe, Wine)" "$(measured "$work/verify" "$win/wine-run.sh" "$wine_tool" verify "$work/large.exe")"
mkdir "$work/installed"; cp res/sample/v1/* "$work/installed/"
note "extract (patchtool.exe, Wine)" "$(measured "$work/extract" "$win/wine-run.sh" "$wine_tool" extract "$work/large.exe" "$work/installed")"
for f in "$work/source"/*; do cmp -s "$f" "$work/installed/$(basename "$f")" || die "extract: $(basename "$f") differs"; done
rm -rf "$work/installed"
"$win/wine-server.sh" stop >/dev/null

# ---- the updater itself, through its wizard
bash tests/e2e/e2e.sh "$work/e2e" start >/dev/null
peak_file=$work/updater-peak
( peak=0; while :; do
    for pid in $(pgrep -f 'large\.exe' || true); do
      kb=$(sed -n "s/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p" /proc/"$pid"/status 2>/dev/null || true)
      [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak=$kb && echo "$peak" >"$peak_file"
    done
    sleep 0.2
  done ) &
watcher=$!
start=$(date +%s.%N)
rc=0
(cd "$work/e2e" && QN_E2E_LARGE_UPDATER=$work/large.exe QN_E2E_LARGE_SOURCE=$work/source \
  bash "$root/tests/e2e/e2e.sh" "$work/e2e" run "$win/tests/test_e2e.exe" --gtest_filter='LargePackage.*') \
  >"$work/updater.log" 2>&1 || rc=$?
end=$(date +%s.%N)
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
grep -E 'start to Update Complete|files checked|OK \]|FAILED' "$work/updater.log" | tr -d '\r' || true
[ "$rc" -eq 0 ] && grep -q '\[  PASSED  \] 1 test' "$work/updater.log" || { tail -n 30 "$work/updater.log" >&2; die "the updater run failed"; }
peak=$(cat "$peak_file" 2>/dev/null || echo 0)
note "updater (qnupdate.exe, Wine)" "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f s", e - s }') for the driver's run, peak $((peak / 1024)) MB"

say ""
say "== $files files, $(gb "$bytes"), package $(gb "$pkg_bytes")"
printf '  %s\n' "${results[@]}"
