#!/usr/bin/env bash
# Memory for many entries: a package of N tiny files in folders of 1000,
# and the native patchtool's peak resident memory (/usr/bin/time) for
# verify, list and extract --no-check of it, against the same commands on a
# package of one file. Prints each command's peak, the bytes per entry
# beyond the one-file run and whether that meets the target of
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

bash scripts/setup.sh >/dev/null
. scripts/lib/build.sh
export QN_JOBS=$(qn_jobs 8)
qn_build bench patchtool >/dev/null
tool=$PWD/build/bench/tools/patchtool/patchtool

work=$PWD/build/bench-entries
rm -rf "$work"; mkdir -p "$work/many" "$work/one"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$entries" <<'EOF'
import os, sys
n = int(sys.argv[1])
for i in range(n):
    folder = "many/d%04d" % (i // 1000)
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    with open("%s/file%05d.txt" % (folder, i % 1000), "w") as f:
        f.write("x%d" % i)
EOF
echo one > one/QNII.EXE
"$tool" build -o many.pkg --no-target many > /dev/null
"$tool" build -o one.pkg --no-target one > /dev/null

peak_kb() { # command... : the peak resident memory in KB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
printf '%-10s %12s %12s %10s %s\n' command "peak (MB)" "one (MB)" "B/entry" "target $target"
for command in verify list extract; do
  args=("$command")
  [ "$command" = extract ] && args=(extract --no-check)
  rm -rf out-many out-one
  if [ "$command" = extract ]; then
    many=$(peak_kb "$tool" "${args[@]}" many.pkg out-many)
    one=$(peak_kb "$tool" "${args[@]}" one.pkg out-one)
  else
    many=$(peak_kb "$tool" "${args[@]}" many.pkg)
    one=$(peak_kb "$tool" "${args[@]}" one.pkg)
  fi
  per=$(( (many - one) * 1024 / entries ))
  verdict=met; [ "$per" -le "$target" ] || verdict="NOT met"
  printf '%-10s %12s %12s %10d %s\n' "$command" "$(awk "BEGIN { printf \"%.1f\", $many / 1024 }")" \
    "$(awk "BEGIN { printf \"%.1f\", $one / 1024 }")" \
    "$per" "$verdict"
done
