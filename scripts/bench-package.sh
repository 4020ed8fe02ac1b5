#!/usr/bin/env bash
# Whole-process comparison on one tree, side by side in one run:
#   patchtool build              against  tar -czf
#   patchtool extract --no-check against  tar -xzf   (into an empty folder)
# with the peak memory of each (from /usr/bin/time -v). Prints ratios
# (peer time / our time: above 1 means we are faster).
#   bench-package.sh [--runs N] [TREE]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3
if [ "${1:-}" = "--runs" ]; then runs=$2; shift 2; fi
tree=${1:-/usr/lib/i386-linux-gnu/wine/i386-windows}

bash scripts/setup.sh >/dev/null
. scripts/lib/build.sh
qn_build bench patchtool >/dev/null
tool=$PWD/build/bench/tools/patchtool/patchtool

work=$(mktemp -d /tmp/qn-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
files=("$tree"/*)
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $tree (${#files[@]} files, $((bytes / 1048576)) MiB), $runs runs each, best run counts"

# Runs a command $runs times; prints the best wall time in seconds and the
# peak resident memory (KiB) of that run.
measure() {
  local best="" mem=0 t m
  for _ in $(seq "$runs"); do
    eval "$PREPARE"
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    read -r t m <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; mem=$m; fi
  done
  echo "$best $mem"
}

ratio() { awk "BEGIN{ printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.001) }"; }

PREPARE="rm -f $work/p.pkg"
read -r our_build our_build_mem < <(measure "$tool" build -o "$work/p.pkg" --no-target "$tree")
PREPARE="rm -f $work/t.tgz"
read -r tar_build tar_build_mem < <(measure tar -czf "$work/t.tgz" -C "$tree" .)

PREPARE="rm -rf $work/x && mkdir $work/x"
read -r our_extract our_extract_mem < <(measure "$tool" extract --no-check "$work/p.pkg" "$work/x")
diff -r "$tree" "$work/x" >/dev/null || { echo "extracted tree differs from the source"; exit 1; }
read -r tar_extract tar_extract_mem < <(measure tar -xzf "$work/t.tgz" -C "$work/x")

pkg_size=$(stat -c %s "$work/p.pkg"); tgz_size=$(stat -c %s "$work/t.tgz")
printf '%-34s %8s s  %8s KiB peak\n' "patchtool build" "$our_build" "$our_build_mem"
printf '%-34s %8s s  %8s KiB peak\n' "tar -czf" "$tar_build" "$tar_build_mem"
printf '%-34s %8s s  %8s KiB peak\n' "patchtool extract --no-check" "$our_extract" "$our_extract_mem"
printf '%-34s %8s s  %8s KiB peak\n' "tar -xzf" "$tar_extract" "$tar_extract_mem"
echo "build speed vs tar -czf:   $(ratio "$tar_build" "$our_build")x (target at least 2x)"
echo "extract speed vs tar -xzf: $(ratio "$tar_extract" "$our_extract")x (target at least 1x)"
echo "package $((pkg_size / 1048576)) MiB, tar.gz $((tgz_size / 1048576)) MiB"
