#!/usr/bin/env bash
# Builds the libFuzzer targets (codec, delta and LZR decoders, package
# extraction, the recovery of a journal, executables and their stamp)
# (clang, ASan + UBSan) in build/fuzz
# and runs each of them for a bounded time, starting from the seed corpus in
# fuzz/corpus/<target>. Inputs the fuzzer finds go to build/fuzz/corpus/;
# a failing input is saved as build/fuzz/crash-* (or leak-*, timeout-*).
#
#   scripts/fuzz.sh                 10 seconds per target
#   scripts/fuzz.sh --seconds 600   a longer run
#
# Exit status 0 only when every target ran clean.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "fuzz.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: --seconds wants a whole number" >&2; exit 2 ;; esac

targets=(lzw_expand lzw_roundtrip delta_decode delta2_decode lzr_decode package_extract journal_recover pe_stamp)
# The largest input of each target: a package must reach past whole chunks
# (0x20000 bytes each) for the chunk limits to be fuzzed.
declare -A max_len=([lzw_expand]=20000 [lzw_roundtrip]=20000 [delta_decode]=8000 [delta2_decode]=8000 [lzr_decode]=8000 [package_extract]=400000 [journal_recover]=4000 [pe_stamp]=20000)
build=build/fuzz

echo "== fuzz: configure and build ($build)"
. scripts/lib/build.sh
qn_build fuzz "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
  found="$build/corpus/$target"
  mkdir -p "$found"
  log="$build/$target.log"
  echo "== fuzz: $target for ${seconds}s (log: $log)"
  rc=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/" "$found" "fuzz/corpus/$target" >"$log" 2>&1 || rc=$?
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "== fuzz: $target FAILED (exit $rc)" >&2
    status=1
  else
    echo "== fuzz: $target clean"
  fi
done
exit $status
