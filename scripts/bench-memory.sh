#!/usr/bin/env bash
# The silent updater's peak memory under Wine, for packages of about 64 MB,
# 264 MB and 875 MB: each package is stamped into the win32 build's
# qnupdate.exe, and the copy runs `/S /D=<folder>` under one warm
# wineserver and /usr/bin/time, twice:
#   header   /D= names a folder that does not exist: the updater reads its
#            package's header only and ends with 1603
#   apply    /D= names a fresh installed 1.0 (res/sample/v1): the target
#            check, the check of the whole package, every file written; it
#            must end with 0 and leave the new files
# Prints a table of package size, peak resident memory (the process's, in
# MB of 2^20 bytes), wall time and whether the peak meets the target of
# 32 MB (BENCH_MEMORY_TARGET_MB). BENCH_MEMORY_UPDATER names another
# qnupdate.exe to measure instead, for example one built from an older
# commit, to compare.
# The data: the DLL folder below under other names (hard links, three
# copies at most) and the sample's new QNII.EXE as the target, cut to the
# first files whose package reaches each size. Work files go to
# build/bench-memory (about 3.5 GB while it runs), removed at the end.
#
#   bench-memory.sh [--keep]    --keep: leave the work files
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
keep=0
case "${1:-}" in
  --keep) keep=1 ;;
  "") ;;
  *) echo "usage: $0 [--keep]" >&2; exit 2 ;;
esac
dir=/usr/lib/i386-linux-gnu/wine/i386-windows
sizes_mb=(64 264 875)
target_mb=${BENCH_MEMORY_TARGET_MB:-32}

say() { printf '%s\n' "$*"; }
die() { printf 'bench-memory: %s\n' "$*" >&2; exit 1; }

bash scripts/setup.sh >/dev/null
. scripts/lib/build.sh
export QN_JOBS=$(qn_jobs 8)
qn_build bench patchtool >/dev/null
qn_build win32 qnupdate >/dev/null
tool=$root/build/bench/tools/patchtool/patchtool
win=$root/build/win32
updater=${BENCH_MEMORY_UPDATER:-$win/app/qnupdate.exe}
[ -f "$updater" ] || die "no updater $updater"

work=$root/build/bench-memory
rm -rf "$work"; mkdir -p "$work/source"
cleanup() {
  "$win/wine-server.sh" stop >/dev/null 2>&1 || true
  [ "$keep" -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT

# ---- data: the target first, then the copies; hard links cost no disk
cp res/sample/v2/QNII.EXE "$work/source/"
files=("$work/source/QNII.EXE")
for copy in a b c; do
  for f in "$dir"/*; do
    link=$work/source/$copy-$(basename "$f")
    ln "$f" "$link" 2>/dev/null || cp "$f" "$link"
    files+=("$link")
  done
done

build_package() { # OUT FILE...
  local out=$1; shift
  "$tool" build -o "$out" --target QNII.EXE --accept-file res/sample/v1/QNII.EXE \
    --description "Quillon II 1.1 with libraries (memory bench)" "$@" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; die "patchtool build failed"; }
}

# The whole set once; the entries' stored bytes (record, chunk headers and
# data, in package order) tell how many of the first files make each size.
build_package "$work/all.pkg" "${files[@]}"
mapfile -t counts < <("$tool" list --json "$work/all.pkg" |
  sed -n 's/.*"name": "\([^"]*\)".*"chunks": \([0-9]*\),.*"storedSize": \([0-9]*\)}.*/\1 \2 \3/p' |
  awk -v sizes="${sizes_mb[*]}" '
    BEGIN { n = split(sizes, want, " "); total = 2556; k = 1 }
    { total += 37 + length($1) + 10 * $2 + $3; count++
      while (k <= n && total >= want[k] * 1e6) { print count; k++ } }
    END { while (k <= n) { print count; k++ } }')
[ ${#counts[@]} -eq ${#sizes_mb[@]} ] || die "could not size the packages"

"$win/wine-server.sh" start >/dev/null

# Runs the stamped updater silently into folder $2 (a Unix path, through
# drive Z:); sets rc, peak_kb and wall (seconds) of the run.
run_silent() {
  local exe=$1 folder=$2
  rc=0
  /usr/bin/time -f '%M %e' -o "$work/time" "$win/wine-run.sh" "$exe" /S "/D=Z:${folder//\//\\}" \
    >"$work/run.log" 2>&1 || rc=$?
  # The last line: time says first when the exit code is not 0.
  read -r peak_kb wall < <(tail -n 1 "$work/time")
  [[ "$peak_kb" =~ ^[0-9]+$ ]] || die "no measurement: $(cat "$work/time")"
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
meets() { [ "$1" -le $((target_mb * 1024)) ] && echo yes || echo NO; }

rows=()
for i in "${!sizes_mb[@]}"; do
  n=${counts[i]}
  pkg=$work/p$i.pkg exe=$work/p$i.exe product=$work/product
  if [ "$n" -eq ${#files[@]} ]; then mv "$work/all.pkg" "$pkg"; else build_package "$pkg" "${files[@]:0:n}"; fi
  "$tool" stamp "$updater" "$pkg" -o "$exe" >/dev/null || die "stamp failed"
  pkg_mb=$(awk -v b="$(stat -c %s "$pkg")" 'BEGIN { printf "%.0f", b / 1e6 }')
  say "package of about ${sizes_mb[i]} MB: $n files, $pkg_mb MB; stamped updater $(stat -c %s "$exe") bytes"

  run_silent "$exe" "$work/no-such-folder"
  # Wine hands a Unix parent the exit code's low 8 bits.
  [ "$rc" -eq $((1603 % 256)) ] || { cat "$work/run.log" >&2; die "header run: exit $rc, not 1603 (67)"; }
  rows+=("$(printf '%8s MB  %-7s %8s MB %8s s   %s' "$pkg_mb" header "$(mb "$peak_kb")" "$wall" "$(meets "$peak_kb")")")

  rm -rf "$product"; mkdir -p "$product"; cp res/sample/v1/* "$product/"
  sync
  run_silent "$exe" "$product"
  [ "$rc" -eq 0 ] || { cat "$work/run.log" >&2; die "apply run: exit $rc, not 0"; }
  last=${files[n - 1]}
  for f in res/sample/v2/QNII.EXE "$last"; do
    cmp -s "$f" "$product/$(basename "$f")" || die "apply: $(basename "$f") is not the new file"
  done
  rows+=("$(printf '%8s MB  %-7s %8s MB %8s s   %s' "$pkg_mb" apply "$(mb "$peak_kb")" "$wall" "$(meets "$peak_kb")")")
  rm -rf "$product" "$pkg" "$exe"
done

say ""
say "== silent updater ($updater /S) under Wine: peak resident memory, target $target_mb MB"
say "$(printf '%11s  %-7s %11s %10s   %s' package run peak wall "<= $target_mb MB")"
printf '%s\n' "${rows[@]}"
