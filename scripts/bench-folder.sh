#!/usr/bin/env bash
# Updates of many small files, as the folder grows: for packages of N files
# (1000, 2000, 4000, ... up to --max), the rate in files per second of
#   ours       the stamped updater /S under Wine, into a fresh folder that
#              holds only the installed main file
#   host       the native patchtool extract of the same package
#   Wine alone Wine's cmd making N empty files in one folder
#              (for /L ... type nul > file): no update at all
# The last column shows what the first one is bound by: Wine looks up every
# name that does not exist yet by reading the whole folder (it compares
# names without case on a file system that has case), so each new file
# costs time in proportion to the files already there, and the rate falls
# as the folder grows, for any program under Wine. The host's rate stays
# flat. Work files stay in build/bench-folder.
#
#   bench-folder.sh [--max N]        (default 8000; 100000 takes hours under Wine)
#   bench-folder.sh --sizes "N ..."  these sizes alone (say "10000 30000")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
max=8000 sizes=
while [ $# -gt 0 ]; do
  case $1 in
    --max) max=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    *) echo "usage: $0 [--max N | --sizes \"N ...\"]" >&2; exit 2 ;;
  esac
done
if [ -z "$sizes" ]; then
  for ((n = 1000; n <= max; n *= 2)); do sizes="$sizes $n"; done
fi
say() { printf '%s\n' "$*"; }
die() { printf 'bench-folder: %s\n' "$*" >&2; exit 1; }

bash scripts/setup.sh >/dev/null
. scripts/lib/build.sh
export QN_JOBS=$(qn_jobs 8)
qn_build bench patchtool >/dev/null
qn_build release-win32 qnupdate_bare >/dev/null
qn_build win32 patchtool >/dev/null
tool=$root/build/bench/tools/patchtool/patchtool
updater=$root/build/release-win32/app/qnupdate_bare.exe
win=$root/build/win32
work=$root/build/bench-folder
rm -rf "$work"; mkdir -p "$work"
"$win/wine-server.sh" start >/dev/null
trap '"$win/wine-server.sh" stop >/dev/null 2>&1 || true' EXIT

ms() { echo $(( ($2 - $1) / 1000000 )); }
rate() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%8.0f", n / (ms / 1000) }'; }

say "== files per second as the folder grows"
say "   files        ours        host  Wine alone"
for n in $sizes; do
  src=$work/src-$n
  mkdir -p "$src"
  for i in $(seq -w 1 "$n"); do printf 'file %s\r\n' "$i" > "$src/F$i.DAT"; done
  cp res/sample/v2/QNII.EXE "$src/"
  # Names relative to the folder: a long argument list of full paths would
  # pass the system's limit.
  (cd "$src" && "$tool" build -o "$work/p.pkg" --target QNII.EXE --accept-file "$root/res/sample/v1/QNII.EXE" ./*) \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; die "build of $n files failed"; }
  "$tool" stamp "$updater" "$work/p.pkg" -o "$work/update.exe" >"$work/log" 2>&1 || die "stamp failed"

  out=$work/out; rm -rf "$out"; mkdir -p "$out"; cp res/sample/v1/QNII.EXE "$out/"; sync
  t0=$(date +%s%N)
  "$win/wine-run.sh" "$work/update.exe" /S "/D=Z:${out//\//\\}" >/dev/null 2>&1 || die "the updater failed on $n files"
  t1=$(date +%s%N)
  [ "$(ls "$out" | wc -l)" -eq $((n + 1)) ] || die "the updater left $(ls "$out" | wc -l) files of $((n + 1))"
  ours=$(ms "$t0" "$t1")

  rm -rf "$out"; mkdir -p "$out"; cp res/sample/v1/QNII.EXE "$out/"; sync
  t0=$(date +%s%N); "$tool" extract "$work/p.pkg" "$out" >/dev/null || die "host extract failed"; t1=$(date +%s%N)
  host=$(ms "$t0" "$t1")

  rm -rf "$out"; mkdir -p "$out"
  t0=$(date +%s%N)
  "$win/wine-run.sh" cmd /c "for /L %i in (1,1,$n) do @type nul > Z:${out//\//\\}\\f%i.dat" >/dev/null 2>&1
  t1=$(date +%s%N)
  [ "$(ls "$out" | wc -l)" -eq "$n" ] || die "cmd made $(ls "$out" | wc -l) files of $n"
  alone=$(ms "$t0" "$t1")

  printf '%8d  %s  %s  %s\n' "$n" "$(rate "$n" "$ours")" "$(rate "$n" "$host")" "$(rate "$n" "$alone")"
  rm -rf "$src" "$out"
done
