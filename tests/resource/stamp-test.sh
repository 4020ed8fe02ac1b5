#!/usr/bin/env bash
# patchtool stamp end to end: a 50 MB package stamped into a copy of an
# updater-like program, which then starts and reads all of it; list and
# verify read the package an executable carries; a damaged package and the
# input executable are never stamped.
set -euo pipefail
wine_run=$1 tool=$2 probe=$3 work=$4
rm -rf "$work"; mkdir -p "$work"; cd "$work"
run() { "$wine_run" "$tool" "$@"; }
fail() { echo "FAILED: $*"; exit 1; }

head -c 52428800 /dev/urandom > big.bin
printf 'small file\r\n' > small.txt
run build -o big.pkg big.bin small.txt >/dev/null
cp "$probe" probe.exe
before=$(sha256sum probe.exe)

run stamp probe.exe big.pkg -o stamped.exe
[ "$(sha256sum probe.exe)" = "$before" ] || fail "stamp changed its input"
out=$("$wine_run" ./stamped.exe | tr -d '\r')
[ "$out" = "entries 2 bytes 52428812" ] || fail "stamped program read: $out"

run list stamped.exe | grep -q 'big.bin' || fail "list of the stamped exe"
run verify stamped.exe | grep -q 'sound, 2 entries' || fail "verify of the stamped exe"
list_pkg=$(run list --json big.pkg | grep -v '"package"')
list_exe=$(run list --json stamped.exe | grep -v '"package"')
[ "$list_pkg" = "$list_exe" ] || fail "list differs between the package and the stamped exe"

# A damaged package is refused and nothing is written.
head -c 5000 big.pkg > cut.pkg
if run stamp probe.exe cut.pkg -o bad.exe 2>/dev/null; then fail "stamped a damaged package"; fi
[ ! -e bad.exe ] && [ ! -e bad.exe.partial ] || fail "a damaged stamp left a file"
echo "stamp test passed"
