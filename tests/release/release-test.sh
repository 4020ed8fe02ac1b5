#!/usr/bin/env bash
# The release files of scripts/release.sh, checked from the outside:
#   - two clones of this checkout's commit, at paths of different lengths,
#     released one after the other with different umasks, give the same
#     SHA256SUMS, and the sums check;
#   - no file holds a path of either clone (sources or build folders), nor
#     /usr/, /tmp/ or the home folder;
#   - qnupdate.exe is a windowed i386 PE file of at most 256 KiB, dated by
#     the commit, without a package, with its manifest and version; it
#     imports KERNEL32 and msvcrt alone, and its load configuration has
#     DependentLoadFlags LOAD_LIBRARY_SEARCH_SYSTEM32 (app/dllsearch.h);
#     patchtool.exe a console one; patchtool an x86-64 ELF program that runs;
#   - the recipe of the README: patchtool.exe stamps a package into a copy
#     of qnupdate.exe, osslsigncode signs it (a throw-away certificate), and
#     patchtool.exe verify still reads the signed copy's package.
# With --e2e the end-to-end scenarios then run against the release files
# (building the win32 preset for their driver).
#
#   bash tests/release/release-test.sh [--e2e]
#
# It takes a minute or two (more with --e2e), so it is not part of the
# default test run. It tests the commit checked out, not uncommitted changes.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/lib/build.sh
e2e=0
[ "${1:-}" = "--e2e" ] && e2e=1
bash scripts/setup.sh >/dev/null
. scripts/lib/wine.sh

max_updater_bytes=$((256 * 1024))
commit=$(git rev-parse HEAD)
epoch=$(git log -1 --format=%ct)
version=$(sed -nE 's/^project\(.* VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
work=$(mktemp -d /tmp/qn-release-test.XXXXXX)
failures=0
say() { printf '[release-test] %s\n' "$*"; }
fail() { say "FAILED: $*"; failures=$((failures + 1)); }
wine_started=0
cleanup() { [ "$wine_started" -eq 0 ] || wine_server_stop; rm -rf "$work"; }
trap cleanup EXIT

# One clone of the commit at DIR, released into DIR.out with umask MASK.
release_clone() {
  local dir=$1 mask=$2
  mkdir -p "$(dirname "$dir")"
  git clone -q --no-hardlinks "$root" "$dir"
  git -C "$dir" checkout -q --detach "$commit"
  (umask "$mask" && unset SOURCE_DATE_EPOCH && bash "$dir/scripts/release.sh" "$dir.out" >"$dir.log" 2>&1) ||
    { cat "$dir.log"; say "release.sh failed in $dir"; exit 1; }
}

one=$work/one
two=$work/a/checkout/at/a/longer/path/two
say "releasing two clones of $(git rev-parse --short HEAD)"
release_clone "$one" 022
release_clone "$two" 077
out=$one.out
cmp -s "$one.out/SHA256SUMS" "$two.out/SHA256SUMS" ||
  fail "the clones' SHA256SUMS differ: $(diff "$one.out/SHA256SUMS" "$two.out/SHA256SUMS" | tr '\n' ' ')"
(cd "$two.out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check"
say "SHA256SUMS of both clones:"; sed 's/^/    /' "$out/SHA256SUMS"

# Paths of this machine: each clone's own, its build folders, the system's.
for clone in "$one" "$two"; do
  for f in qnupdate.exe patchtool.exe patchtool; do
    for path in "$clone/" "$clone/build" /usr/ /tmp/ "$HOME/"; do
      n=$(grep -c -a -F "$path" "$clone.out/$f" || true)
      [ "$n" -eq 0 ] || fail "$clone.out/$f holds $path ($n lines)"
    done
  done
done

# Little-endian numbers of a file: u16/u32 FILE OFFSET.
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
# An i386 PE file of subsystem SUBSYSTEM (2 windowed, 3 console) dated by the commit.
check_pe() {
  local f=$1 subsystem=$2 pe
  pe=$(u32 "$f" 60)
  [ "$(head -c 2 "$f")" = MZ ] && [ "$(u32 "$f" "$pe")" -eq 17744 ] || { fail "$f is not a PE file"; return; }
  [ "$(u16 "$f" $((pe + 4)))" -eq 332 ] || fail "$f is not for i386"
  [ "$(u32 "$f" $((pe + 8)))" -eq "$epoch" ] || fail "$f is dated $(u32 "$f" $((pe + 8))), not $epoch"
  [ "$(u16 "$f" $((pe + 24 + 68)))" -eq "$subsystem" ] || fail "$f is not of subsystem $subsystem"
}
check_pe "$out/qnupdate.exe" 2
check_pe "$out/patchtool.exe" 3
size=$(stat -c %s "$out/qnupdate.exe")
[ "$size" -le "$max_updater_bytes" ] || fail "qnupdate.exe has $size bytes, more than $max_updater_bytes"
[ "$(od -An -c -N4 "$out/patchtool" | tr -d ' ')" = '177ELF' ] && [ "$(u16 "$out/patchtool" 18)" -eq 62 ] ||
  fail "patchtool is not an x86-64 ELF program"
"$out/patchtool" crc "$out/patchtool" >/dev/null || fail "patchtool does not run"
say "sizes: qnupdate.exe $size, patchtool.exe $(stat -c %s "$out/patchtool.exe"), patchtool $(stat -c %s "$out/patchtool") bytes"

# The resources as a resource script: manifest and version information.
check_resources() {
  local f=$1 description=$2 level=$3 rc
  rc=$(i686-w64-mingw32-windres -i "$f" -O rc) || { fail "windres cannot read $f"; return; }
  grep -q "^1 24 " <<<"$rc" || fail "$f has no manifest (type 24, id 1)"
  grep -q "requestedExecutionLevel level=\"\"$level\"\"" <<<"$rc" || fail "$f does not ask for $level"
  for pair in "ProductName:Quillon II" "CompanyName:Veltrix Software" "FileDescription:$description" \
              "FileVersion:$version" "ProductVersion:$version" \
              "LegalCopyright:Copyright (c) Veltrix Software. All rights reserved."; do
    grep -qF "VALUE \"${pair%%:*}\", \"${pair#*:}\"" <<<"$rc" || fail "$f: no ${pair%%:*} \"${pair#*:}\""
  done
}
check_resources "$out/qnupdate.exe" "Quillon II Update" requireAdministrator
check_resources "$out/patchtool.exe" "Quillon II package tool" asInvoker

# What the updater loads before its first line runs: KERNEL32 and msvcrt,
# which Windows takes from the system folder; every other DLL is
# delay-loaded from there. And the load configuration (data directory entry
# 10, which the build points at _load_config_used): DependentLoadFlags, the
# 16-bit field at byte 54, is LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800).
check_loading() {
  local f=$1 headers dlls entry base at flags
  headers=$(i686-w64-mingw32-objdump -p "$f") || { fail "objdump cannot read $f"; return; }
  dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
  [ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "$f imports $dlls(expected kernel32.dll and msvcrt.dll alone)"
  read -r entry _ < <(awk '/^Entry a / { print $3, $4 }' <<<"$headers")
  base=$(awk '/^ImageBase/ { print $2 }' <<<"$headers")
  [ -n "$entry" ] && [ "$((16#$entry))" -ne 0 ] || { fail "$f has no load configuration"; return; }
  at=$((16#$base + 16#$entry + 54))
  flags=$(i686-w64-mingw32-objdump -s --start-address=$at --stop-address=$((at + 2)) "$f" | awk 'END { print $2 }')
  [ "$flags" = 0008 ] || fail "$f: DependentLoadFlags is the bytes $flags, not 00 08 (LOAD_LIBRARY_SEARCH_SYSTEM32)"
}
check_loading "$out/qnupdate.exe"

# The recipe: build a package, stamp, sign, verify.
say "stamp, sign and verify under Wine"
wine_use "$work/wine/prefix" "$work/wine/home"
wine_prepare
wine_started=1
wine_server_start
tool() { timeout 120 wine "$out/patchtool.exe" "$@" </dev/null; }
"$out/patchtool" build -o "$work/update.pkg" --target QNII.EXE --accept-file res/sample/v1/QNII.EXE \
  --description "Quillon II 1.1 update (release test)" res/sample/v2/* >/dev/null
if tool verify "$out/qnupdate.exe" >/dev/null 2>&1; then fail "the released qnupdate.exe carries a package"; fi
tool stamp "$out/qnupdate.exe" "$work/update.pkg" -o "$work/stamped.exe" >/dev/null || fail "stamp"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Veltrix Software release test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Quillon II Update" -h sha256 \
  -in "$work/stamped.exe" -out "$work/signed.exe" >/dev/null || fail "osslsigncode sign"
osslsigncode verify -CAfile "$work/cert.pem" "$work/signed.exe" >/dev/null || fail "osslsigncode verify"
verified=$(tool verify "$work/signed.exe" | tr -d '\r') || fail "patchtool.exe verify of the signed copy: $verified"
grep -q "sound, $(ls res/sample/v2 | wc -l) entries" <<<"$verified" || fail "verify of the signed copy said: $verified"
check_resources "$work/signed.exe" "Quillon II Update" requireAdministrator
check_loading "$work/signed.exe"
wine_server_stop

if [ "$e2e" -eq 1 ]; then
  say "the end-to-end scenarios against the release files"
  QN_JOBS=${JOBS:-$(qn_jobs)} qn_build win32 >/dev/null
  wine_use "$root/build/win32/wineprefix" "$root/build/win32/wine-home"
  wine_server_start
  tool stamp "$out/qnupdate.exe" "$root/build/win32/app/sample.pkg" -o "$work/qnupdate-sample.exe" >/dev/null
  wine_server_stop
  (cd build/win32 && QN_E2E_UPDATER=$work/qnupdate-sample.exe QN_E2E_BARE_UPDATER=$out/qnupdate.exe \
     QN_E2E_PATCHTOOL=$out/patchtool.exe ctest -R '^win32\.e2e\.' --output-on-failure) ||
    fail "end-to-end scenarios against the release files"
fi

if [ "$failures" -eq 0 ]; then say "release test passed"; else say "$failures checks failed"; exit 1; fi
