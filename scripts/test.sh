#!/usr/bin/env bash
# Runs every test of both builds: the native (host) build and the 32-bit
# Windows build under Wine, then a short run of each fuzz target.
# Installs what is missing first (scripts/setup.sh). Exit status 0 only when
# everything passed.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/build.sh

jobs=$(qn_jobs)
bash scripts/setup.sh || exit 1

passed=0 failed=0
results=()

# Runs one CTest suite and adds its counts to the totals.
run_suite() {
  local label=$1 dir=$2
  local log="$dir/ctest-summary.log"
  (cd "$dir" && ctest --output-on-failure -j"$3") 2>&1 | tee "$log"
  local line p f
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    results+=("$label: ctest did not finish"); failed=$((failed + 1)); return
  fi
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  p=$(( $(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line") - f ))
  passed=$((passed + p)); failed=$((failed + f))
  results+=("$label: $p passed, $f failed")
}

build() {
  local preset=$1
  echo "== configure and build: $preset"
  qn_build "$preset"
}

if build host; then run_suite host build/host "$jobs"
else results+=("host: build failed"); failed=$((failed + 1)); fi

# Under Wine the programs share one wineserver; two at a time is plenty.
# The stamp test takes the native patchtool the host build has just made.
if QN_CONFIGURE=$(qn_host_tool_setting) build win32; then run_suite win32 build/win32 2
else results+=("win32: build failed"); failed=$((failed + 1)); fi

if [ -x scripts/fuzz.sh ]; then
  echo "== short fuzz runs"
  if bash scripts/fuzz.sh --seconds "${FUZZ_SECONDS:-10}"; then
    results+=("fuzz: clean"); passed=$((passed + 1))
  else
    results+=("fuzz: FAILED"); failed=$((failed + 1))
  fi
fi

echo
echo "== summary"
printf '  %s\n' "${results[@]}"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
