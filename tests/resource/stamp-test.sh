#!/usr/bin/env bash
# patchtool stamp end to end, by patchtool.exe under Wine and by the native
# patchtool: a 50 MB package stamped into a copy of an updater-like program,
# which then starts and reads all of it; both stamps are the same bytes;
# list and verify read the package an executable carries; a signed updater
# is stamped into an unsigned copy, with a warning; names and texts of code
# page 1252 read alike by both builds; a damaged package and an output that
# names an input are refused, and no input ever changes.
#   stamp-test.sh WINE_RUN PATCHTOOL_EXE NATIVE_PATCHTOOL PROBE_EXE WORK_DIR
set -euo pipefail
wine_run=$1 tool=$2 native=$3 probe=$4 work=$5
rm -rf "$work"; mkdir -p "$work"; cd "$work"
run() { "$wine_run" "$tool" "$@"; }
fail() { echo "FAILED: $*"; exit 1; }
# The probe reads its own package: what it prints for big.pkg.
probe_says() { "$wine_run" "$1" | tr -d '\r'; }
readonly big_read="entries 2 bytes 52428812"

head -c 52428800 /dev/urandom > big.bin
printf 'small file\r\n' > small.txt
# Each names a target and accepts it: stamp refuses a package that applies
# to no installation.
"$native" build -o big.pkg --target small.txt --accept-file small.txt big.bin small.txt >/dev/null
"$native" build -o small.pkg --target small.txt --accept-file small.txt small.txt >/dev/null
# Stripped, as a release is: an unstripped program ends with its symbols'
# string table and may have an odd length, of which osslsigncode leaves the
# last byte out of its checksum (and then calls a right checksum wrong).
i686-w64-mingw32-strip -o probe.exe "$probe"
inputs=$(sha256sum probe.exe big.pkg small.pkg)

# One stamp on both builds: the same bytes, which run under Wine.
run stamp probe.exe big.pkg -o stamped.exe >/dev/null
"$native" stamp probe.exe big.pkg -o stamped-native.exe >/dev/null
cmp stamped.exe stamped-native.exe || fail "the stamps of patchtool.exe and the native patchtool differ"
[ "$(probe_says ./stamped-native.exe)" = "$big_read" ] || fail "the natively stamped program read: $(probe_says ./stamped-native.exe)"
# osslsigncode recomputes the header checksum and says when it differs.
osslsigncode verify -in stamped.exe > checksum.txt 2>&1 || true
grep -q "PE checksum" checksum.txt && ! grep -qi "invalid PE checksum" checksum.txt \
  || { cat checksum.txt; fail "the stamped header checksum"; }

for reader in run "$native"; do
  "$reader" list stamped.exe | grep -q 'big.bin' || fail "$reader: list of the stamped exe"
  "$reader" verify stamped.exe | grep -q 'sound, 2 entries' || fail "$reader: verify of the stamped exe"
  list_pkg=$("$reader" list --json big.pkg | grep -v '"package"')
  list_exe=$("$reader" list --json stamped.exe | grep -v '"package"')
  [ "$list_pkg" = "$list_exe" ] || fail "$reader: list differs between the package and the stamped exe"
done

# Signing comes after stamping: build -> stamp -> sign -> verify.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Quillon II test signer" 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -in stamped.exe -out signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem -in signed.exe > signature.txt 2>&1 || true
grep -q "Signature verification: ok" signature.txt || { cat signature.txt; fail "osslsigncode verify of the signed exe"; }
for reader in run "$native"; do
  "$reader" verify signed.exe | grep -q 'sound, 2 entries' || fail "$reader: verify of the signed exe"
done
[ "$(probe_says ./signed.exe)" = "$big_read" ] || fail "the signed program read: $(probe_says ./signed.exe)"
# Stamping a signed updater again: a warning, an unsigned copy.
run stamp signed.exe small.pkg -o restamped.exe 2>warning.txt >/dev/null
"$native" stamp signed.exe small.pkg -o restamped-native.exe 2>/dev/null >/dev/null
grep -q "is signed (Authenticode); stamping removes the signature" warning.txt || { cat warning.txt; fail "no warning"; }
cmp restamped.exe restamped-native.exe || fail "the stamps of the signed exe differ between the builds"
osslsigncode verify -in restamped.exe > unsigned.txt 2>&1 && fail "the stamp of a signed exe is still signed"
grep -q "No signature found" unsigned.txt || { cat unsigned.txt; fail "osslsigncode on the restamped exe"; }
[ "$(probe_says ./restamped.exe)" = "entries 1 bytes 12" ] || fail "the restamped program read: $(probe_says ./restamped.exe)"

# A package's names and texts are code page 1252 on both builds: both
# build the same entries from the same files, what either builds the other
# lists alike, and each extracts the names the other packed.
mkdir cp-src cp-exe cp-native
printf 'notes\r\n' > "cp-src/Résumé – €Ÿÿ.TXT"; printf 'signs\r\n' > "cp-src/‘Š’ “Œ” Ž.txt"
texts=(--target "Résumé – €Ÿÿ.TXT" --accept 0x1 --description "mise à jour – €")
run build -o cp-exe.pkg "${texts[@]}" cp-src/* >/dev/null
"$native" build -o cp-native.pkg "${texts[@]}" cp-src/* >/dev/null
# The lists less the package's name and the dates, which differ.
listed() { "$1" list --json "$2" | tr -d '\r' | grep -v '"package"' | sed 's/"\(created\|written\|accessed\)": "[^"]*"//g'; }
for pkg in cp-exe.pkg cp-native.pkg; do
  [ "$(listed run "$pkg")" = "$(listed "$native" "$pkg")" ] || { diff <(listed run "$pkg") <(listed "$native" "$pkg"); fail "the builds list $pkg differently"; }
done
[ "$(listed "$native" cp-exe.pkg)" = "$(listed "$native" cp-native.pkg)" ] \
  || { diff <(listed "$native" cp-exe.pkg) <(listed "$native" cp-native.pkg); fail "the builds packed the same files differently"; }
listed "$native" cp-exe.pkg | grep -qF '"description": "mise \u00e0 jour \u2013 \u20ac"' || fail "the description patchtool.exe stored"
listed "$native" cp-exe.pkg | grep -qF '"targetName": "R\u00e9sum\u00e9 \u2013 \u20ac\u0178\u00ff.TXT"' || fail "the target patchtool.exe stored"
listed run cp-native.pkg | grep -qF '"name": "\u2018\u0160\u2019 \u201c\u0152\u201d \u017d.txt"' || fail "patchtool.exe's list of the native names"
run extract --no-check cp-native.pkg cp-exe >/dev/null
diff -r cp-src cp-exe >/dev/null || { ls cp-exe; fail "patchtool.exe extracted other names than the native patchtool packed"; }
"$native" extract --no-check cp-exe.pkg cp-native >/dev/null
diff -r cp-src cp-native >/dev/null || { ls cp-native; fail "the native patchtool extracted other names than patchtool.exe packed"; }

# An output that is an input, under any name, is refused.
ln -s probe.exe probe-link.exe
ln big.pkg big-hardlink.pkg
mkdir sub
for stamper in run "$native"; do
  for out in probe.exe big.pkg probe-link.exe big-hardlink.pkg sub/../probe.exe; do
    code=0; "$stamper" stamp probe.exe big.pkg -o "$out" 2>err.txt >/dev/null || code=$?
    [ "$code" -eq 1 ] && grep -q "is the input" err.txt || { cat err.txt; fail "$stamper: -o $out: exit $code"; }
  done
done

# A damaged package is refused and nothing is left.
head -c 5000 big.pkg > cut.pkg
for stamper in run "$native"; do
  code=0; "$stamper" stamp probe.exe cut.pkg -o bad.exe 2>err.txt || code=$?
  [ "$code" -eq 3 ] || { cat err.txt; fail "$stamper: a damaged package: exit $code"; }
done
[ -z "$(ls | grep '^bad\.exe')" ] || fail "a refused stamp left $(ls | grep '^bad\.exe')"
[ "$(sha256sum probe.exe big.pkg small.pkg)" = "$inputs" ] || fail "a stamp changed an input"

# The copy is made under a fresh name that cannot be guessed, created
# exclusively, and is the only file the stamp creates.
for n in 1 2; do
  strace -f -e trace=openat -o trace$n.txt "$native" stamp probe.exe small.pkg -o traced.exe >/dev/null
done
temps=$(cat trace1.txt trace2.txt | grep -o 'openat([^)]*O_CREAT[^)]*' || true)
[ "$(grep -c . <<<"$temps")" -eq 2 ] || { echo "$temps"; fail "the stamp created other files than its copy"; }
grep -q 'traced\.exe\.[0-9a-f]\{16\}\.tmp", O_\(WRONLY\|RDWR\)|O_CREAT|O_EXCL' <<<"$temps" || { echo "$temps"; fail "temporary names"; }
[ "$(grep -o 'traced\.exe\.[0-9a-f]*\.tmp' <<<"$temps" | sort -u | wc -l)" -eq 2 ] || fail "two stamps used the same temporary name"
[ -z "$(ls | grep '\.tmp$')" ] || fail "temporary files left: $(ls | grep '\.tmp$')"
echo "stamp test passed"
