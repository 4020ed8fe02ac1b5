#!/usr/bin/env bash
# Memory for many entries: packages of N and N/2 tiny files in folders of
# 1000, and the native patchtool's peak resident memory (/usr/bin/time) for
# verify, list and extract --no-check of each. Prints each command's peaks,
# what one entry more costs (the difference between the two runs over N/2,
# so that working memory which does not grow with the package cancels out)
# and whether the peak for N stays within the target: a fixed 64 MB plus
# BENCH_ENTRIES_TARGET bytes (default 300) per entry. Work files go to
# build/bench-entries, removed at the end.
#
#   bench-entries.sh [--entries N]     (default 200000)
set -euo pipefail
cd "$(dirname "$0")/.."
entries=200000
case "${1:-}" in
  --entries) entries=$2 ;;
  "") ;;
  *) echo "usage: $0 [--entries N]" >&2; exit 2 ;;
esac
target=${BENCH_ENTRIES_TARGET:-300}
[ -x /usr/bin/time ] || { echo "bench-entries: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
half=$((entries / 2))

bash scripts/setup.sh >/dev/null
. scripts/lib/build.sh
export QN_JOBS=$(qn_jobs 8)
qn_build bench patchtool >/dev/null
tool=$PWD/build/bench/tools/patchtool/patchtool

work=$PWD/build/bench-entries
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$entries" "$half" <<'EOF'
import os, sys
for tree, count in (("many", int(sys.argv[1])), ("half", int(sys.argv[2]))):
    for i in range(count):
        folder = "%s/d%04d" % (tree, i // 1000)
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        with open("%s/file%05d.txt" % (folder, i % 1000), "w") as f:
            f.write("x%d" % i)
EOF
"$tool" build -o many.pkg --no-target many > /dev/null
"$tool" build -o half.pkg --no-target half > /dev/null

peak_kb() { # command... : the peak resident memory in KB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
mb() { awk "BEGIN { printf \"%.1f\", $1 / 1024 }"; }
budget_kb=$(( 64 * 1024 + target * entries / 1024 ))
printf '%-10s %12s %12s %10s %12s %s\n' command "peak N (MB)" "N/2 (MB)" "B/entry" "budget (MB)" "64 MB + $target B/entry"
for command in verify list extract; do
  args=("$command")
  [ "$command" = extract ] && args=(extract --no-check)
  rm -rf out-many out-half
  if [ "$command" = extract ]; then
    many=$(peak_kb "$tool" "${args[@]}" many.pkg out-many)
    halfway=$(peak_kb "$tool" "${args[@]}" half.pkg out-half)
  else
    many=$(peak_kb "$tool" "${args[@]}" many.pkg)
    halfway=$(peak_kb "$tool" "${args[@]}" half.pkg)
  fi
  per=$(( (many - halfway) * 1024 / (entries - half) ))
  verdict=met; [ "$many" -le "$budget_kb" ] || verdict="NOT met"
  printf '%-10s %12s %12s %10d %12s %s\n' "$command" "$(mb "$many")" "$(mb "$halfway")" "$per" "$(mb "$budget_kb")" "$verdict"
done
