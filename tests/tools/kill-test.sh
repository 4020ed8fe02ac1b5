#!/usr/bin/env bash
# An update killed at a random moment, many times over: `patchtool extract`
# of a package of a few dozen files into an installed old version, killed
# with SIGKILL somewhere between its start and its end. After each kill:
#   - every product file holds its old or its new bytes, never a mix of
#     them (a file may be missing only while its old copy waits aside);
#   - the next run that applies a package to the folder (here one that does
#     not apply, so that it changes nothing else) finishes or undoes the
#     interrupted update first: the folder is then all old or all new, with
#     nothing of the update's own folder (its journal, staged files and
#     old copies) left;
#   - the update run again ends with every file new.
#   kill-test.sh PATCHTOOL WORK_DIR [RUNS]
set -uo pipefail
tool=$1 work=$2 runs=${3:-120}
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Version 1: 20 files; version 2 changes 12 of them, adds 6 and keeps 8.
# A few are several chunks long, so that writing and flushing take time.
mkdir v1 v2 other
for i in $(seq -w 1 20); do printf 'old file %s\r\n' "$i" > "v1/FILE$i.DAT"; done
printf 'old program\r\n' > v1/QNII.EXE
for i in $(seq -w 1 12); do seq 1 $((10#$i * 3000)) | sed "s/^/new $i: /" > "v2/FILE$i.DAT"; done
for i in $(seq -w 21 26); do head -c $((10#$i * 10000)) /dev/urandom > "v2/FILE$i.DAT"; done
printf 'new program\r\n' > v2/QNII.EXE
printf 'another product\r\n' > other/QNII.EXE
[ "$(ls v2 | wc -l)" -eq 19 ] && [ -s v2/FILE09.DAT ] || { echo "FAILED: the versions were not made"; exit 1; }
"$tool" build -o p.pkg --target QNII.EXE --accept-file v1/QNII.EXE v2/* >build.txt 2>&1 || { cat build.txt; exit 1; }
# A package that applies to no version here: its run only recovers.
"$tool" build -o recover.pkg --target QNII.EXE --accept-file other/QNII.EXE other/* >>build.txt 2>&1 ||
  { cat build.txt; exit 1; }
mkdir new; cp v1/* new/; cp v2/* new/

# The folder holds exactly the files of `version` (old or new), nothing else.
same_as() { diff -r "$1" "$2" >/dev/null 2>&1; }
mixed_files() {
  local f base
  for f in "$1"/*; do
    base=$(basename "$f")
    [ "$base" = QNUPDATE.TMP ] && continue # the update's own folder
    cmp -s "$f" "v1/$base" 2>/dev/null || cmp -s "$f" "new/$base" 2>/dev/null || echo "$base"
  done
}

# How long a whole run takes, so that the kills fall inside one.
rm -rf f; cp -r v1 f
t0=$(date +%s%N); "$tool" extract p.pkg f >/dev/null 2>&1; t1=$(date +%s%N)
same_as f new || fail "a run without a kill does not leave the new version"
span_us=$(( (t1 - t0) / 1000 * 12 / 10 + 1000 ))

declare -A outcomes
for run in $(seq 1 "$runs"); do
  rm -rf f; cp -r v1 f
  "$tool" extract p.pkg f >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v r=$RANDOM -v s=$span_us 'BEGIN { printf "%.6f", (r / 32768) * s / 1e6 }')"
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  mix=$(mixed_files f)
  [ -z "$mix" ] || fail "run $run: files of neither version after the kill: $mix"
  "$tool" extract recover.pkg f >recover.txt 2>&1
  code=$?
  [ "$code" -eq 4 ] || { fail "run $run: the recovering run exited $code"; cat recover.txt; }
  if same_as f v1; then state=old; elif same_as f new; then state=new; else
    state=mixed; fail "run $run: after the recovery the folder is neither version"; ls f; fi
  grep -q 'was undone' recover.txt && state="$state (undone)"
  grep -q 'was finished' recover.txt && state="$state (finished)"
  outcomes[$state]=$(( ${outcomes[$state]:-0} + 1 ))
  "$tool" extract p.pkg f >again.txt 2>&1 || { fail "run $run: the update run again failed"; cat again.txt; }
  same_as f new || fail "run $run: the update run again does not leave the new version"
done

echo "$runs runs killed at random within ${span_us} us; after the recovery:"
for state in "${!outcomes[@]}"; do printf '  %-22s %d\n' "$state" "${outcomes[$state]}"; done
if [ "$failures" -eq 0 ]; then echo "kill test passed"; else echo "$failures failures"; exit 1; fi
