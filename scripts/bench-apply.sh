#!/usr/bin/env bash
# The updater's real path under Wine against a silent installer of the same
# files, paired run by run under one warm wineserver:
#   the stamped qnupdate.exe /S /D=DIR   against   an NSIS installer
#   (SetCompressor zlib, SilentInstall silent) run with /S /D=DIR
# Ours does everything an update does: the target check of an installed
# 1.0, the check of the whole package, staging every file with its flush,
# the journal and the commit. Each run writes into a fresh folder that holds
# only the installed main file, removed before the next. Prints every pair,
# the median ratio ours/NSIS with its spread (below 1 means we are faster;
# the target is at most 0.4; 1.0 for --small), then the same for
# patchtool.exe extract, and `patchtool verify` throughput.
#
#   bench-apply.sh [--runs N] [--eatmydata] [--flush-cost]
#     --runs N       N pairs after a warm-up pair (default 7)
#     --eatmydata    ours runs under eatmydata: its flushes cost nothing
#                    (or BENCH_EATMYDATA=1)
#     --flush-cost   ours runs both ways in every round (so --eatmydata
#                    adds nothing); prints both medians
# The updater is the release build (scripts/release.sh's, preset
# release-win32), the one that ships; BENCH_APPLY_UPDATER names another.
# The data: every third file of the folder below, largest first, until
# 120 MB (SUBSET_MB, in millions of bytes) are reached: 30 files, and the
# sample's new QNII.EXE. With --small N, instead: N small files of 100 to
# 2,000 bytes (text and random bytes) in 5 folders, and the new QNII.EXE, a
# tree each side installs whole. Work files stay in build/bench-apply.
#     --small N      the tree of N small files instead of the DLLs
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=7 eatmydata=${BENCH_EATMYDATA:-0} flush_cost=0 small=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --eatmydata) eatmydata=1; shift ;;
    --flush-cost) flush_cost=1; shift ;;
    --small) small=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--eatmydata] [--flush-cost] [--small N]" >&2; exit 2 ;;
  esac
done
dir=/usr/lib/i386-linux-gnu/wine/i386-windows
limit=$(( ${SUBSET_MB:-120} * 1000000 ))

say() { printf '%s\n' "$*"; }
die() { printf 'bench-apply: %s\n' "$*" >&2; exit 1; }

# ---- tools: the project's, then the peer and eatmydata. Wine's loader is a
# 32-bit program, so eatmydata needs the i386 library too.
bash scripts/setup.sh >/dev/null
extras=(nsis eatmydata libeatmydata1:i386) missing=()
for p in "${extras[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi

. scripts/lib/build.sh
# The machines are shared: 8 jobs at most.
export QN_JOBS=$(qn_jobs 8)
qn_build bench patchtool >/dev/null
qn_build win32 patchtool >/dev/null
tool=$root/build/bench/tools/patchtool/patchtool
wine_run=$root/build/win32/wine-run.sh
wine_tool=$root/build/win32/tools/patchtool/patchtool.exe
updater=${BENCH_APPLY_UPDATER:-}
if [ -z "$updater" ]; then
  qn_build release-win32 qnupdate_bare >/dev/null
  updater=$root/build/release-win32/app/qnupdate_bare.exe
fi

work=$root/build/bench-apply
rm -rf "$work"; mkdir -p "$work"
out=$work/out

# ---- data
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
if [ "$small" -gt 0 ]; then
  tree=$work/small
  python3 - "$tree" "$small" <<'EOF'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
words = b"update folder file version package quillon setting value entry the of and to in".split()
for i in range(n):
    folder = os.path.join(root, "d%d" % (i % 5))
    os.makedirs(folder, exist_ok=True)
    size = rng.randrange(100, 2001)
    if i % 2:
        data = bytes(rng.randrange(256) for _ in range(size))
    else:
        data = b" ".join(rng.choice(words) for _ in range(size // 5))[:size]
    with open(os.path.join(folder, "f%06d.dat" % i), "wb") as f:
        f.write(data)
EOF
  cp "$root/res/sample/v2/QNII.EXE" "$tree/"
  subset=("$tree/QNII.EXE" "$tree/d$(( (small - 1) % 5 ))/$(printf 'f%06d.dat' $((small - 1)))")
  say "tree: $small small files in 5 folders, $(mib "$(du -sb "$tree" | cut -f1)"), and QNII.EXE"
  inputs=("$tree")
else
  mapfile -t sorted < <(ls -S "$dir")
  subset=() subset_bytes=0
  for ((i = 0; i < ${#sorted[@]} && subset_bytes < limit; i += 3)); do
    subset+=("$dir/${sorted[i]}")
    subset_bytes=$((subset_bytes + $(stat -c %s "$dir/${sorted[i]}")))
  done
  whole_bytes=$(du -sb "$dir" | cut -f1)
  say "subset: every third file of $dir, largest first: ${#subset[@]} files, $(mib "$subset_bytes") ($subset_bytes bytes)"
  say "whole folder: ${#sorted[@]} files, $(mib "$whole_bytes")"
  subset+=("$root/res/sample/v2/QNII.EXE")
  inputs=("${subset[@]}")
fi

# ---- ours: the update of an installed 1.0; the peer: an installer of the same files
"$tool" build -o "$work/subset.pkg" --target QNII.EXE --accept-file res/sample/v1/QNII.EXE \
  --description "bench-apply" "${inputs[@]}" >"$work/log" 2>&1 || { cat "$work/log" >&2; die "patchtool build failed"; }
"$tool" stamp "$updater" "$work/subset.pkg" -o "$work/update.exe" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; die "patchtool stamp failed"; }
{
  say 'Name "bench-apply"'
  say "OutFile \"$work/nsis-peer.exe\""
  say 'SetCompressor zlib'
  say 'SilentInstall silent'
  say 'RequestExecutionLevel user'
  say 'InstallDir "$TEMP\bench-apply"'
  say 'Section'
  say 'SetOutPath "$INSTDIR"'
  if [ "$small" -gt 0 ]; then printf 'File /r "%s/*"\n' "$tree"; else printf 'File "%s"\n' "${subset[@]}"; fi
  say 'SectionEnd'
} >"$work/nsis-peer.nsi"
makensis -V1 "$work/nsis-peer.nsi" >/dev/null || die "makensis failed"
say "package $(mib "$(stat -c %s "$work/subset.pkg")"), stamped updater $(mib "$(stat -c %s "$work/update.exe")"), installer $(mib "$(stat -c %s "$work/nsis-peer.exe")")"

# ---- one warm wineserver for every run
bash build/win32/wine-server.sh start
trap 'bash "$root/build/win32/wine-server.sh" stop; rm -rf "$out"' EXIT
if [ "$eatmydata" = 1 ] || [ "$flush_cost" = 1 ]; then
  # A library the loader cannot use is ignored with only this message.
  eatmydata "$wine_run" cmd /c exit 0 2>"$work/err" || true
  ! grep -q 'cannot be preloaded' "$work/err" || die "eatmydata does not reach Wine: $(cat "$work/err")"
fi

# The folder holds every file and a couple of them are equal to their
# sources, so that a run that failed cannot pass as fast.
check() {
  if [ "$small" -gt 0 ]; then
    local files; files=$(find "$out" -type f | wc -l)
    [ "$files" -eq $((small + 1)) ] || die "$1: $out holds $files of $((small + 1)) files"
    for f in "${subset[@]}"; do
      cmp -s "$f" "$out/${f#"$tree"/}" || die "$1: ${f#"$tree"/} differs from its source"
    done
    return
  fi
  [ "$(ls "$out" | wc -l)" -eq ${#subset[@]} ] || die "$1: $out holds $(ls "$out" | wc -l) of ${#subset[@]} files: $(ls "$out" | head)"
  for f in "${subset[0]}" "${subset[-1]}"; do
    cmp -s "$f" "$out/$(basename "$f")" || die "$1: $(basename "$f") differs from its source"
  done
}

# Runs one apply into a fresh folder holding the installed main file;
# prints its wall time in ms. sync first, so that no run pays for the
# writeback of the one before (the peer does not flush).
apply() {
  local what=$1 t0 t1; shift
  rm -rf "$out"; mkdir -p "$out"; cp res/sample/v1/QNII.EXE "$out/"; sync
  t0=$(date +%s%N)
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; die "$what failed"; }
  t1=$(date +%s%N)
  check "$what"
  echo $(((t1 - t0) / 1000000))
}
# Wine maps drive Z: to /.
ours() { apply ours "$wine_run" "$work/update.exe" /S "/D=Z:${out//\//\\}"; }
ours_no_flush() { apply "ours (eatmydata)" eatmydata "$wine_run" "$work/update.exe" /S "/D=Z:${out//\//\\}"; }
tool_extract() { apply "patchtool.exe" "$wine_run" "$wine_tool" extract "$work/subset.pkg" "$out"; }
nsis() { apply NSIS "$wine_run" "$work/nsis-peer.exe" /S "/D=Z:${out//\//\\}"; }
[ "$flush_cost" = 1 ] && eatmydata=0
[ "$eatmydata" = 1 ] && ours() { ours_no_flush; }

# The median of the numbers on stdin, printed with the format $1.
median() { sort -g | awk -v f="$1\n" '{ v[NR] = $1 } END { printf f, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

label=ours; [ "$eatmydata" = 1 ] && label="ours (eatmydata)"
say ""
say "== apply: $label (the stamped updater, /S) against NSIS, and patchtool.exe extract;" \
    "$runs rounds after a warm-up round (times in ms)"
# One row per round: ours, NSIS, patchtool.exe, ours without flushes.
rows=$work/pairs
: >"$rows"
for i in $(seq 0 "$runs"); do
  a=$(ours) c=0
  if [ "$flush_cost" = 1 ]; then c=$(ours_no_flush); fi
  b=$(nsis)
  t=$(tool_extract)
  [ "$i" -eq 0 ] && name=warm-up || name="round $i"
  line=$(printf '%-9s ours %6d  NSIS %6d  ours/NSIS %s   patchtool.exe %6d  ratio %s' "$name" "$a" "$b" \
         "$(ratio "$a" "$b")" "$t" "$(ratio "$t" "$b")")
  [ "$flush_cost" = 1 ] && line+=$(printf '   no flushes %6d  ratio %s' "$c" "$(ratio "$c" "$b")")
  say "$line"
  if [ "$i" -gt 0 ]; then echo "$a $b $t $c" >>"$rows"; fi
done
# The median of a column, and of a column's ratio to NSIS round by round,
# with the smallest and largest of those ratios.
col() { awk -v c="$1" '{ print $c }' "$rows" | median %.0f; }
col_ratio() { awk -v c="$1" '{ print $c / $2 }' "$rows" | median %.2f; }
spread() { awk -v c="$1" '{ r = $c / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
                          END { printf "%.2f to %.2f", lo, hi }' "$rows"; }
target=0.40; [ "$small" -gt 0 ] && target=1.00
say "median: $label $(col 1) ms, NSIS $(col 2) ms, ours/NSIS $(col_ratio 1) (spread $(spread 1);" \
    "target at most $target; below 1 means we are faster)"
say "median: patchtool.exe extract $(col 3) ms, ratio $(col_ratio 3) (spread $(spread 3))"
if [ "$flush_cost" = 1 ]; then
  say "median without flushes (eatmydata): ours $(col 4) ms, ours/NSIS $(col_ratio 4);" \
      "the flushes cost $(awk '{ print $1 - $4 }' "$rows" | median %.0f) ms a run"
fi

# ---- verify throughput: plain bytes of the whole folder per second
[ "$small" -gt 0 ] && exit 0
say ""
"$tool" build -o "$work/whole.pkg" --no-target "$dir" >"$work/log" 2>&1 || { cat "$work/log" >&2; die "patchtool build of the whole folder failed"; }
say "== patchtool verify on the whole folder's package ($(mib "$(stat -c %s "$work/whole.pkg")")), median of $runs runs"
verify_rate() {
  local t0 t1
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" "$work/whole.pkg" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; die "verify failed"; }
    t1=$(date +%s%N)
    awk -v b="$whole_bytes" -v ns=$((t1 - t0)) 'BEGIN { print b / 1e6 / (ns / 1e9) }'
  done | median %.1f
}
host_rate=$(verify_rate "$tool" verify)
wine_rate=$(verify_rate "$wine_run" "$wine_tool" verify)
say "host patchtool:           $host_rate MB/s"
say "patchtool.exe under Wine: $wine_rate MB/s"
