#!/usr/bin/env bash
# patchtool from the command line, as a release engineer uses it: build
# (changed-only packages too, and trees that make no sound package), list,
# verify, extract, crc, stamp, and the documented exit codes. Trees updated
# by a package: tree-test.sh.
#   patchtool-test.sh PATCHTOOL SAMPLE_DIR SMALL_EXE WORK_DIR
# SMALL_EXE: a small executable with resources (laid out by
# tests/support/exeimage.h), standing in for the updater.
set -uo pipefail
tool=$1 sample=$2 small_exe=$3 work=$4
rm -rf "$work"; mkdir -p "$work"; cd "$work"
failures=0
check() { # expected-exit description command...
  local want=$1 what=$2; shift 2
  "$@" >out.txt 2>err.txt; local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAILED: $what: exit $got, wanted $want"; cat out.txt err.txt; failures=$((failures + 1))
  fi
}
expect_text() { # file pattern description
  grep -q -- "$2" "$1" || { echo "FAILED: $3: no '$2' in $1"; cat "$1"; failures=$((failures + 1)); }
}

mkdir installed update
cp "$sample"/v1/* installed/; cp "$sample"/v2/* update/
touch -d '2024-05-06 07:08:09' update/*

check 0 "build" "$tool" build -o p.pkg --target QNII.EXE --accept-file installed/QNII.EXE \
  --accept 0x12345678 --description "Quillon II 1.1" update/*
check 0 "list" "$tool" list p.pkg
expect_text out.txt "QNII.HLP" "list names the entries"
expect_text out.txt "2024-05-06 07:08:09" "list shows the dates"
expect_text out.txt "0x12345678" "list shows the accepted checksums"
check 0 "list --json" "$tool" list --json p.pkg
expect_text out.txt '"sound": true' "json says sound"
expect_text out.txt '"targetName": "QNII.EXE"' "json has the target"
check 0 "verify" "$tool" verify p.pkg
expect_text out.txt "sound, 4 entries" "verify counts the entries"
check 0 "crc" "$tool" crc installed/QNII.EXE
expect_text out.txt "^0x[0-9a-f]\{8\}  installed/QNII.EXE$" "crc format"
# Each entry's CRC-32 as list shows it is the one crc gives of the file.
check 0 "crc of the update" "$tool" crc update/QNII.HLP
hlp_crc=$(cut -d' ' -f1 out.txt)
check 0 "list" "$tool" list p.pkg
grep -q "$hlp_crc .*QNII.HLP$" out.txt || { echo "FAILED: list does not show the CRC $hlp_crc of QNII.HLP"; cat out.txt; failures=$((failures + 1)); }
expect_text out.txt "length and CRC-32 recorded" "list says the package carries its integrity words"
check 0 "list --json" "$tool" list --json p.pkg
expect_text out.txt "\"crc\": \"$hlp_crc\"" "json has each entry's CRC"

# Applying: the target check first, then every entry.
mkdir other; printf 'another version\r\n' > other/QNII.EXE
check 4 "extract over another version" "$tool" extract p.pkg other
[ "$(cat other/QNII.EXE)" = "$(printf 'another version\r\n')" ] || { echo "FAILED: wrong target was written"; failures=$((failures + 1)); }
mkdir empty-folder
check 4 "extract into a folder without the product" "$tool" extract p.pkg empty-folder
# Arguments that cannot be the package and the product's folder: refused
# before any target check, naming them, and nothing written.
while IFS='|' read -r want what message args; do
  eval "check $want \"extract: $what\" \"\$tool\" extract $args"
  expect_text err.txt "$message" "extract: $what"
done <<'CASES'
2|the package and the folder swapped|other is a folder and p.pkg a package: the two appear swapped; the order is extract|other p.pkg
1|a folder that does not exist|no-such-dir: no such folder; give the product's folder|p.pkg no-such-dir
1|a file as the folder|update/QNII.EXE: not a folder; give the product's folder|p.pkg update/QNII.EXE
CASES
[ ! -e no-such-dir ] || { echo "FAILED: extract made the missing folder"; failures=$((failures + 1)); }
[ "$(cat other/QNII.EXE)" = "$(printf 'another version\r\n')" ] || { echo "FAILED: a refused extract wrote"; failures=$((failures + 1)); }
# check: extract's dry run, with extract's exit code and nothing written.
mkdir blocked-check; cp "$sample"/v1/* blocked-check/; rm blocked-check/README.TXT; mkdir blocked-check/README.TXT
while IFS='|' read -r want what folder message; do
  before=$(ls -lR --time-style=+%s "$folder")
  check "$want" "check: $what" "$tool" check p.pkg "$folder"
  expect_text "$( [ "$want" = 0 ] && echo out.txt || echo err.txt )" "$message" "check: $what"
  [ "$(ls -lR --time-style=+%s "$folder")" = "$before" ] || { echo "FAILED: check $what wrote"; failures=$((failures + 1)); }
done <<'CASES'
0|the old version|installed|installed: the update would write 4 entries; nothing was written
4|another version|other|is a version this update does not accept
5|a folder in the place of a file|blocked-check|README.TXT: could not be written
CASES
check 0 "extract" "$tool" extract p.pkg installed
diff -r update installed >/dev/null || { echo "FAILED: extracted files differ"; failures=$((failures + 1)); }
[ "$(stat -c %Y installed/QNII.HLP)" = "$(stat -c %Y update/QNII.HLP)" ] || { echo "FAILED: last-write date not restored"; failures=$((failures + 1)); }
# The same update again: up to date, nothing written.
before=$(stat -c '%n %Y %s' installed/*)
check 0 "extract again" "$tool" extract p.pkg installed
expect_text out.txt "already up to date" "a second extract says the folder is up to date"
[ "$(stat -c '%n %Y %s' installed/*)" = "$before" ] || { echo "FAILED: the second extract wrote"; failures=$((failures + 1)); }
# One file that cannot be written: nothing changes, the file is named.
mkdir blocked; cp "$sample"/v1/* blocked/; rm blocked/README.TXT; mkdir blocked/README.TXT
before=$(ls -l --time-style=+%s blocked)
check 5 "extract with a folder in the place of a file" "$tool" extract p.pkg blocked
expect_text err.txt "README.TXT: could not be written" "the file that could not be written is named"
expect_text err.txt "is unchanged" "extract says nothing was changed"
[ "$(ls -l --time-style=+%s blocked)" = "$before" ] || { echo "FAILED: a failed extract changed the folder"; failures=$((failures + 1)); }
check 0 "extract --no-check" "$tool" extract --no-check p.pkg fresh
diff -r update fresh >/dev/null || { echo "FAILED: --no-check extract differs"; failures=$((failures + 1)); }

# Damaged packages: named offset, nothing written.
head -c 3000 p.pkg > cut.pkg
check 3 "verify a cut package" "$tool" verify cut.pkg
expect_text err.txt "offset" "verify names the offset"
mkdir untouched; cp "$sample"/v1/* untouched/
check 3 "extract a cut package" "$tool" extract cut.pkg untouched
diff -r "$sample/v1" untouched >/dev/null || { echo "FAILED: a damaged package wrote files"; failures=$((failures + 1)); }
# One flipped bit anywhere: found before anything is written.
size=$(stat -c %s p.pkg)
for offset in 20 2600 $((size / 2)) $((size - 1)); do
  cp p.pkg flip.pkg
  byte=$(od -An -tu1 -j "$offset" -N1 flip.pkg | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 4)))" | dd of=flip.pkg bs=1 seek="$offset" conv=notrunc status=none
  check 3 "verify with a bit flipped at $offset" "$tool" verify flip.pkg
  rm -rf flipped; mkdir flipped; cp "$sample"/v1/* flipped/
  check 3 "extract with a bit flipped at $offset" "$tool" extract --no-check flip.pkg flipped
  diff -r "$sample/v1" flipped >/dev/null || { echo "FAILED: a package with a flipped bit wrote files"; failures=$((failures + 1)); }
done
# A staging file left by an earlier run is named, and left alone.
rm -rf again; mkdir again; cp "$sample"/v1/* again/; printf 'half' > again/USE1a2b.NEW
check 0 "extract beside a leftover staging file" "$tool" extract p.pkg again
expect_text err.txt "USE1a2b.NEW: a staging file of an earlier run" "extract names the leftover"
[ "$(cat again/USE1a2b.NEW)" = half ] || { echo "FAILED: the leftover staging file was changed"; failures=$((failures + 1)); }
printf 'xy' > tiny.pkg
check 3 "a file that is no package" "$tool" list tiny.pkg

# Changed-only packages: build --base leaves out what the old version has.
mkdir old new
cp "$sample"/v2/* old/; cp "$sample"/v2/* new/
printf 'Quillon II\r\nVersion 1.2\r\n' > new/QNII.EXE
printf 'X' | dd of=new/QNII.DIC bs=1 seek=100 conv=notrunc status=none # same size, one byte changed
printf 'new in 1.2\r\n' > new/NEW.DAT
left_out=$(( $(stat -c %s new/README.TXT) + $(stat -c %s new/QNII.HLP) ))
"$tool" crc old/QNII.EXE > crc.txt; old_crc=$(cut -d' ' -f1 crc.txt)
check 0 "build --base" "$tool" build -o c.pkg --target QNII.EXE --base old new/*
expect_text out.txt "^c.pkg: 3 entries$" "build --base counts the entries it packed"
expect_text out.txt "^left out 2 of 5 files, unchanged from old ($left_out bytes); package $(stat -c %s c.pkg) bytes$" \
  "build --base sums up what it left out"
check 0 "list the changed-only package" "$tool" list c.pkg
for name in QNII.EXE QNII.DIC NEW.DAT; do expect_text out.txt " $name$" "the changed-only package carries $name"; done
for name in README.TXT QNII.HLP; do
  ! grep -q " $name$" out.txt || { echo "FAILED: the unchanged $name was packed"; failures=$((failures + 1)); }
done
expect_text out.txt "^accepted: *$old_crc$" "build --base accepts the old target's CRC-32"
rm -rf installed-old; cp -r old installed-old
check 0 "extract the changed-only package over the old version" "$tool" extract c.pkg installed-old
diff -r new installed-old >/dev/null || { echo "FAILED: the old version updated by a changed-only package differs from the new"; failures=$((failures + 1)); }
rm -rf installed-v1; cp -r "$sample/v1" installed-v1
check 4 "a changed-only package over another version" "$tool" extract c.pkg installed-v1
diff -r "$sample/v1" installed-v1 >/dev/null || { echo "FAILED: a refused changed-only package wrote files"; failures=$((failures + 1)); }
# Names as Windows compares them; the old target found the same way.
cp -r old old-case; mv old-case/QNII.HLP old-case/qnii.hlp; mv old-case/QNII.EXE old-case/Qnii.Exe
check 0 "build --base, old names in another case" "$tool" build -o case.pkg --target QNII.EXE --base old-case new/*
expect_text out.txt "^left out 2 of 5 files" "old names in another case count as the same files"
check 0 "list" "$tool" list case.pkg
expect_text out.txt "^accepted: *$old_crc$" "the old target is found without case"
# A package made against the old version accepts its target alone: the
# old target's own CRC-32 may be given, once accepted; any other is refused.
mkdir old-notarget; cp old/README.TXT old/QNII.HLP old-notarget/
mkdir new-notarget; cp new/README.TXT new-notarget/
check 0 "build --base --accept of the old target" "$tool" build -o acc.pkg --target QNII.EXE --accept "$old_crc" --base old new
check 0 "list" "$tool" list acc.pkg
expect_text out.txt "^accepted: *$old_crc$" "build --base accepts the old target once"
# Files of the new version, not its folder alone: the old files they lack
# are left as they are, never removed.
check 0 "build --base of one file" "$tool" build -o part.pkg --target QNII.EXE --base old new/NEW.DAT
expect_text out.txt "0 removed; .* left as they are" "a part of the new version removes nothing"
check 0 "list" "$tool" list part.pkg
expect_text out.txt "^attrs " "list of the partial package"
grep -q " remove " out.txt && { echo "FAILED: a partial new version removes files"; failures=$((failures + 1)); }
cp -r old old-clash; mv old-clash/README.TXT old-clash/readme.txt; cp old/README.TXT old-clash/Readme.txt
while IFS='|' read -r want what message args; do
  rm -f e.pkg e.pkg.partial old/e.pkg
  eval "check $want \"build --base: $what\" \"\$tool\" build $args"
  expect_text err.txt "$message" "build --base: $what"
  [ ! -e e.pkg ] && [ ! -e e.pkg.partial ] && [ ! -e old/e.pkg ] || { echo "FAILED: build --base: $what left a package"; failures=$((failures + 1)); }
done <<'CASES'
1|nothing changed|all 4 files are unchanged from old|-o e.pkg --no-target --base old old/*
1|a missing old folder|no-such: no such folder|-o e.pkg --no-target --base no-such new/*
1|an old folder that is a file|old/README.TXT: not a folder|-o e.pkg --no-target --base old/README.TXT new/*
1|a target the old version lacks|the old version has no target file QNII.EXE|-o e.pkg --target QNII.EXE --base old-notarget new/*
2|a checksum other than the old target's|is not that of the old version.s QNII.EXE|-o e.pkg --target QNII.EXE --accept 0x12345678 --base old new
2|a new version that lacks its target|the new version lacks the target QNII.EXE, which the package would remove|-o e.pkg --target QNII.EXE --base old new-notarget
2|a target in neither tree|the target QNII.EX is none of the files packed|-o e.pkg --target QNII.EX --accept 0x12345678 new
1|two old names that are one on Windows|one name on Windows|-o e.pkg --no-target --base old-clash new/*
1|a package in the old folder|the old version it is compared with|-o old/e.pkg --no-target --base old new/*
2|--base twice|--base given twice|-o e.pkg --base old --base old new/*
2|--base without files|needs the files of the new version|-o e.pkg --base old
CASES
diff -r "$sample/v2" old >/dev/null || { echo "FAILED: build --base changed the old version"; failures=$((failures + 1)); }

# Trees that make no sound package: refused before anything is written,
# naming the path (exit 2); inputs that cannot be packed (exit 1). Each row
# makes its tree in a fresh folder h/, then builds.
long=$(printf 'n%.0s' $(seq 240))
while IFS='|' read -r want what message setup args; do
  rm -rf h; mkdir h; (cd h && eval "$setup")
  cd h
  eval "check $want \"hostile tree: $what\" \"\$tool\" build -o e.pkg $args"
  grep -qF -- "$message" err.txt || { echo "FAILED: hostile tree: $what: no '$message' in"; cat err.txt; failures=$((failures + 1)); }
  [ -z "$(ls | grep '^e\.pkg')" ] || { echo "FAILED: hostile tree: $what left $(ls | grep '^e\.pkg')"; failures=$((failures + 1)); }
  cd ..
done <<'CASES'
2|one path on Windows|t/bin/A.DLL: 'bin\A.DLL' is the same path as an earlier entry (names compared without case): 'Bin\a.dll'|mkdir -p t/Bin t/bin; echo 1 > t/Bin/a.dll; echo 2 > t/bin/A.DLL|--no-target t
2|a file that is a folder of another|t/lib/x.dll: 'lib\x.dll' is below an earlier entry that is a file: 'Lib'|mkdir -p t/lib; echo 1 > t/Lib; echo 2 > t/lib/x.dll|--no-target t
2|a folder that is a file of another input|u/SUB: 'SUB' is a folder of an earlier entry: 'sub\x'|mkdir -p t/sub u; echo 1 > t/sub/x; echo 2 > u/SUB|--no-target t/sub u/SUB
2|a device folder|t/aux/readme.txt: 'aux' cannot be a name in a path on Windows|mkdir -p t/aux; echo 1 > t/aux/readme.txt|--no-target t
2|a device with an extension|t/Nul.txt: 'Nul.txt' cannot be a name|mkdir t; echo 1 > t/Nul.txt|--no-target t
2|a device of digit 0|t/lpt0.log: 'lpt0.log' cannot be a name|mkdir t; echo 1 > t/lpt0.log|--no-target t
2|the update's folder in a path|t/qnupdate.tmp/a: 'qnupdate.tmp' is a name the update keeps for itself|mkdir -p t/qnupdate.tmp; echo 1 > t/qnupdate.tmp/a|--no-target t
2|the journal's name|t/Qnupdate.Jnl: 'Qnupdate.Jnl' is a name the update keeps for itself|mkdir t; echo 1 > t/Qnupdate.Jnl|--no-target t
2|a staging name|t/bin/use00aF.old: 'use00aF.old' is a name the update keeps for itself|mkdir -p t/bin; echo 1 > t/bin/use00aF.old|--no-target t
2|a trailing dot|t/.../x: '...' cannot be a name|mkdir -p t/...; echo 1 > t/.../x|--no-target t
2|a trailing space|t/name : 'name ' cannot be a name|mkdir t; echo 1 > 't/name '|--no-target t
2|a colon|t/a:b: 'a:b' cannot be a name|mkdir t; echo 1 > t/a:b|--no-target t
2|a backslash in a Linux name|t/a\b: 'a\b' cannot be a name|mkdir t; echo 1 > 't/a\b'|--no-target t
2|a path over 1023 characters|characters, is longer than 1023|d=t/$long/$long/$long/$long/$long; mkdir -p $d; echo 1 > $d/x|--no-target t
2|an old file where the new version has a folder|the old version's 'x' and the new version's 'x\a.txt' are one path on Windows, once a file and once a folder|mkdir -p old new/x; echo 1 > old/x; echo 2 > new/x/a.txt|--no-target --base old new
2|a removal of a device name|old/con: 'con' cannot be a name|mkdir old new; echo 1 > old/con; echo 2 > new/a.txt|--no-target --base old new
1|a link out of the folder|t/out: a link to /etc/hostname, outside the folder t|mkdir t; ln -s /etc/hostname t/out|--no-target t
1|a link to nothing|t/gone: a link to nothing|mkdir t; ln -s missing t/gone|--no-target t
1|a link to a folder|t/loop: a link to a folder|mkdir -p t/in; echo 1 > t/in/x; ln -s in t/loop|--no-target t
1|a pipe in the folder|t/fifo: not a file or folder (a device, pipe or socket)|mkdir t; mkfifo t/fifo|--no-target t
1|a pipe given|fifo: not a file or folder (a device, pipe or socket)|mkfifo fifo|--no-target fifo
1|a missing input|no-such: no such file or folder|:|--no-target no-such
1|an empty folder|no file to pack|mkdir -p t/empty|--no-target t
CASES
# A link to a file in the folder is packed as that file, under its own name;
# an empty folder is named, since the package cannot carry it.
mkdir -p linked/docs linked/empty; printf 'manual\r\n' > linked/docs/manual.txt; ln -s docs/manual.txt linked/MANUAL.LNK
check 0 "a link inside the folder" "$tool" build -o linked.pkg --no-target linked
expect_text err.txt "linked/empty: an empty folder, which a package cannot carry" "the empty folder is named"
check 0 "extract the package with the link" "$tool" extract --no-check linked.pkg linked-out
cmp -s linked-out/MANUAL.LNK linked/docs/manual.txt && [ ! -L linked-out/MANUAL.LNK ] \
  || { echo "FAILED: the link was not packed as the file it points to"; failures=$((failures + 1)); }
# A package needs its target check, or says that it has none.
while IFS='|' read -r what message args; do
  eval "check 2 \"$what\" \"\$tool\" build -o z.pkg $args update/QNII.EXE"
  expect_text err.txt "$message" "$what"
done <<'CASES'
no target|or give --no-target|
a target without a checksum|needs the CRC-32 it accepts|--target QNII.EXE
--no-target with a target|no --target, --accept|--no-target --target QNII.EXE --accept 0x12345678
--no-target with a checksum|no --target, --accept|--no-target --accept 0x12345678
--no-delta without --base|--no-delta needs --base|--no-target --no-delta
--keep-removed without --base|--keep-removed needs --base|--no-target --keep-removed
CASES

# Usage and input errors; a failed build leaves no package.
check 2 "no command" "$tool"
check 2 "unknown command" "$tool" frobnicate
check 2 "build without -o" "$tool" build update/QNII.EXE
check 2 "build without files" "$tool" build -o z.pkg
# A link planted where a temporary name could be guessed is never written through.
printf 'victim\n' > victim.txt; ln -sf victim.txt planted.pkg.partial
check 0 "build beside a planted link" "$tool" build -o planted.pkg --no-target update/QNII.EXE
[ "$(cat victim.txt)" = victim ] || { echo "FAILED: build wrote through a planted link"; failures=$((failures + 1)); }
ls planted.pkg.*.tmp >/dev/null 2>&1 && { echo "FAILED: build left its temporary file"; failures=$((failures + 1)); }
check 0 "the package built beside the link" "$tool" verify planted.pkg
# Texts from a package reach the terminal with their control characters shown.
check 0 "build with escapes in the description" "$tool" build -o esc.pkg --no-target --description "$(printf 'a\033[31mb\007')" update/QNII.EXE
check 0 "list escapes" "$tool" list esc.pkg
expect_text out.txt 'a\\x1b\[31mb\\x07' "list shows control characters escaped"
if grep -q "$(printf '\033')" out.txt; then echo "FAILED: list sent a raw escape"; failures=$((failures + 1)); fi
check 2 "checksum 0" "$tool" build -o z.pkg --target QNII.EXE --accept 0 update/QNII.EXE
expect_text err.txt "the checksum 0 cannot be accepted" "checksum 0 is refused as such"
check 2 "description too long" "$tool" build -o z.pkg --no-target --description "$(printf 'd%.0s' $(seq 240))" update/QNII.EXE
expect_text err.txt "at most 239 characters" "a long description is refused as such"
mkdir dup; cp update/QNII.EXE dup/qnii.exe
check 2 "two files of one name" "$tool" build -o z.pkg --no-target update/QNII.EXE dup/qnii.exe
expect_text err.txt "dup/qnii.exe: 'qnii.exe' is the same path as an earlier entry" "the second file of one name is named"
check 2 "a target outside the folder" "$tool" build -o z.pkg --target ../QNII.EXE --accept 0x12345678 update/QNII.EXE
expect_text err.txt "plain path relative" "a target outside the folder is refused as such"
# An output's folder that is missing or no folder, and --files-from paths
# out of the current folder, are refused before anything is read or written.
printf '/etc/hostname\n' > outside-list.txt
printf '%s\n' "$PWD/update/../../etc/hostname" > climbing-list.txt
while IFS='|' read -r want what message args; do
  eval "check $want \"build: $what\" \"\$tool\" build $args"
  expect_text err.txt "$message" "build: $what"
done <<'CASES'
1|an output in a missing folder|no-dir/z.pkg: its folder no-dir does not exist (No such file or directory); make the folder first|-o no-dir/z.pkg --no-target update/QNII.EXE
1|an output below a file|update/QNII.EXE/z.pkg: update/QNII.EXE is not a folder|-o update/QNII.EXE/z.pkg --no-target update/QNII.EXE
2|an absolute listed path outside the current folder|/etc/hostname: a path of outside-list.txt must lie below the current folder.*is absolute and outside the current folder|-o z.pkg --no-target --files-from outside-list.txt
2|an absolute listed path that climbs out of the current folder|a path of climbing-list.txt must lie below the current folder.*is absolute and outside|-o z.pkg --no-target --files-from climbing-list.txt
CASES
[ ! -e no-dir ] && [ ! -e z.pkg ] || { echo "FAILED: a refused build left a folder or a package"; failures=$((failures + 1)); }
# Absolute paths below the current folder (find "$PWD") are stored relative to it.
find "$PWD/update" -type f | sort > absolute-list.txt
check 0 "build --files-from of absolute paths below the current folder" "$tool" build -o abs.pkg --no-target --files-from absolute-list.txt
check 0 "list" "$tool" list abs.pkg
for name in QNII.EXE QNII.HLP; do expect_text out.txt "  update\\\\$name$" "an absolute listed path is stored relative to the current folder"; done
check 1 "a missing file" "$tool" build -o z.pkg --no-target update/QNII.EXE missing.txt
expect_text err.txt "missing.txt: no such file or folder" "a missing file is named as missing"
[ ! -e z.pkg ] && [ ! -e z.pkg.partial ] || { echo "FAILED: a failed build left a package"; failures=$((failures + 1)); }
# Neither the package nor its temporary file may be written over an input.
cp update/README.TXT kept.txt; cp update/README.TXT kept.partial
for out in kept.txt kept; do
  check 1 "a package or its temporary file named like an input ($out)" "$tool" build -o "$out" --no-target update/QNII.EXE kept.txt kept.partial
  expect_text err.txt "is the input" "the refused output names the input"
done
cmp -s kept.txt update/README.TXT && cmp -s kept.partial update/README.TXT && [ ! -e kept ] \
  || { echo "FAILED: a build wrote over its input"; failures=$((failures + 1)); }
# Stamping, on Linux too: the stamped copy carries the package; bad
# inputs and outputs are refused and nothing is left.
cp "$small_exe" updater.exe
check 0 "stamp" "$tool" stamp updater.exe p.pkg -o stamped.exe
check 0 "list of the stamped exe" "$tool" list stamped.exe
expect_text out.txt "QNII.HLP" "list reads the stamped exe"
check 0 "verify of the stamped exe" "$tool" verify stamped.exe
expect_text out.txt "sound, 4 entries" "verify reads the stamped exe"
head -c 1000 stamped.exe > cut.exe
while IFS='|' read -r want what message args; do
  rm -f bad.exe
  eval "check $want \"$what\" \"\$tool\" $args"
  expect_text err.txt "$message" "$what"
  [ -z "$(ls | grep '^bad\.exe')" ] || { echo "FAILED: $what left $(ls | grep '^bad\.exe')"; failures=$((failures + 1)); }
done <<'CASES'
3|verify of an exe whose package is no package|the package it carries has no readable header|verify updater.exe
3|list of an exe cut short|not a readable executable: section|list cut.exe
3|stamp of a damaged package|damaged at offset|stamp updater.exe cut.pkg -o bad.exe
1|stamp of a cut updater|cannot carry a package: section|stamp cut.exe p.pkg -o bad.exe
1|stamp of a package file as the updater|not a Windows executable|stamp p.pkg p.pkg -o bad.exe
1|stamp of an executable as the package|an executable, not a package file|stamp updater.exe stamped.exe -o bad.exe
1|stamp over the updater|is the input updater.exe|stamp updater.exe p.pkg -o ./updater.exe
1|stamp over the package|is the input p.pkg|stamp updater.exe p.pkg -o p.pkg
1|stamp into a missing folder|missing/bad.exe: its folder missing does not exist (No such file or directory); make the folder first|stamp updater.exe p.pkg -o missing/bad.exe
2|stamp with the updater and the package swapped|p.pkg is a package and updater.exe an executable: the two appear swapped; the order is stamp UPDATER.EXE PKG|stamp p.pkg updater.exe -o bad.exe
2|stamp without -o|name an updater, a package and -o|stamp updater.exe p.pkg
CASES
cmp -s updater.exe "$small_exe" || { echo "FAILED: a stamp changed its updater"; failures=$((failures + 1)); }

check 1 "a missing package" "$tool" verify missing.pkg
check 0 "help" "$tool" --help
expect_text out.txt "exit codes" "help lists the exit codes"

# Names and texts: UTF-8 here, code page 1252 in the package. The characters
# of 0x80-0xFF (the euro sign, the quotes and dashes of 0x80-0x9F, Y and y
# diaeresis, the carons, OE) through build, list, list --json, verify and
# extract; a byte 1252 leaves undefined stands for its C1 control.
expect_fixed() { # file text description
  grep -qF -- "$2" "$1" || { echo "FAILED: $3: no '$2' in $1"; cat "$1"; failures=$((failures + 1)); }
}
mkdir cp-src
euro_name='€ ‚ƒ„…†‡ˆ‰Š‹ŒŽ ‘’“”•–—˜™š›œžŸ ¡¿ÀÿÞ.txt'
ctl_name="ctl$(printf '\302\201').txt" # U+0081, the undefined byte 0x81
printf 'notes\r\n' > "cp-src/Lisez-moi é.TXT"; printf 'signs\r\n' > "cp-src/$euro_name"; printf 'c1\r\n' > "cp-src/$ctl_name"
description='Quillon II 1.1 – mise à jour €'
check 0 "build with names and texts of code page 1252" "$tool" build -o cp.pkg --target "Lisez-moi é.TXT" \
  --accept 0x12345678 --description "$description" --second-name 'Ÿvonne’s “notes”' cp-src/*
# Stored as 1252: one byte a character, none of the UTF-8 form.
grep -qaF "$(printf 'Quillon II 1.1 \226 mise \340 jour \200')" cp.pkg \
  || { echo "FAILED: the description is not stored in code page 1252"; failures=$((failures + 1)); }
grep -qaF "$description" cp.pkg && { echo "FAILED: the package holds the UTF-8 description"; failures=$((failures + 1)); }
grep -qaF "$(printf '\200 \202\203\204\205\206\207\210\211\212\213\214\216 \221\222\223\224\225\226\227\230\231\232\233\234\236\237 \241\277\300\377\336.txt')" cp.pkg \
  || { echo "FAILED: an entry name is not stored in code page 1252"; failures=$((failures + 1)); }
check 0 "list" "$tool" list cp.pkg
expect_fixed out.txt "description:  $description" "list shows the description in UTF-8"
expect_fixed out.txt "second name:  Ÿvonne’s “notes”" "list shows the second name in UTF-8"
expect_fixed out.txt "target:       Lisez-moi é.TXT" "list shows the target in UTF-8"
expect_fixed out.txt "  $euro_name" "list shows the name in UTF-8"
expect_fixed out.txt '  ctl\xc2\x81.txt' "list shows the C1 control escaped"
check 0 "list --json" "$tool" list --json cp.pkg
expect_fixed out.txt '"description": "Quillon II 1.1 \u2013 mise \u00e0 jour \u20ac"' "json has the description's characters"
expect_fixed out.txt '"secondName": "\u0178vonne\u2019s \u201cnotes\u201d"' "json has the second name's characters"
expect_fixed out.txt '"targetName": "Lisez-moi \u00e9.TXT"' "json has the target's characters"
expect_fixed out.txt '"name": "\u20ac \u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u017d \u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u017e\u0178 \u00a1\u00bf\u00c0\u00ff\u00de.txt"' \
  "json has every character of the name"
expect_fixed out.txt '"name": "ctl\u0081.txt"' "json has the C1 control of the undefined byte"
check 0 "verify" "$tool" verify cp.pkg
expect_text out.txt "sound, 3 entries" "verify reads the names of code page 1252"
mkdir cp-out; printf 'old notes\r\n' > "cp-out/Lisez-moi é.TXT"
"$tool" crc "cp-out/Lisez-moi é.TXT" > crc.txt; cp_target_crc=$(cut -d' ' -f1 crc.txt)
check 0 "build with the installed target's checksum" "$tool" build -o cp.pkg --target "Lisez-moi é.TXT" \
  --accept "$cp_target_crc" --description "$description" cp-src/*
check 0 "extract names of code page 1252" "$tool" extract cp.pkg cp-out
diff -r cp-src cp-out >/dev/null || { echo "FAILED: the extracted names are not the UTF-8 ones"; ls cp-out; failures=$((failures + 1)); }
[ "$(ls cp-out | wc -l)" -eq 3 ] || { echo "FAILED: extract wrote other names"; ls cp-out; failures=$((failures + 1)); }
# Messages name the files in UTF-8 too.
rm "cp-src/$ctl_name"; mkdir "cp-out2"; cp cp-src/* cp-out2/; rm -f "cp-out2/$euro_name"; mkdir "cp-out2/$euro_name"
check 5 "extract where a folder holds a name of code page 1252" "$tool" extract --no-check cp.pkg cp-out2
expect_fixed err.txt "$euro_name: could not be written" "extract names the file in UTF-8"
# No 1252 form: refused by name, exit 2, no package.
printf 'x' > '文档.txt'; printf 'x' > "$(printf 'r\351sum\351.txt')"
while IFS='|' read -r what message args; do
  rm -f nf.pkg
  eval "check 2 \"build: $what\" \"\$tool\" build -o nf.pkg $args"
  expect_fixed err.txt "$message" "build: $what"
  [ ! -e nf.pkg ] || { echo "FAILED: build: $what left a package"; failures=$((failures + 1)); }
done <<'CASES'
a file name without a 1252 form|the name '文档.txt' cannot be stored in a package, whose names and texts are code page 1252: U+6587 has no form in code page 1252|--no-target 文档.txt
a file name that is not UTF-8|not UTF-8 at byte 1|--no-target "$(printf 'r\351sum\351.txt')"
a description without a 1252 form|the description 'Quillon 文' cannot be stored|--no-target --description 'Quillon 文' update/README.TXT
a second name without a 1252 form|the second name '😀' cannot be stored in a package, whose names and texts are code page 1252: U+1F600|--no-target --second-name '😀' update/README.TXT
a target without a 1252 form|the target 'Ā.EXE' cannot be stored in a package, whose names and texts are code page 1252: U+0100|--target 'Ā.EXE' update/README.TXT
CASES
# --base compares names as Windows does, in code page 1252: ú is Ú there,
# and Ê another letter (though its UTF-8 differs from Ú's in one byte alone).
mkdir cp-old cp-new; printf 'same\r\n' > cp-old/Ú.TXT; printf 'same\r\n' > cp-new/ú.txt; printf 'same\r\n' > cp-new/Ê.txt
check 0 "build --base, names of code page 1252" "$tool" build -o cpb.pkg --no-target --base cp-old cp-new/*
expect_text out.txt "^left out 1 of 2 files" "build --base finds Ú for ú and nothing for Ê"
check 0 "list" "$tool" list cpb.pkg
expect_fixed out.txt " Ê.txt" "the package carries Ê.txt"
"$tool" crc cp-old/Ú.TXT > crc.txt; cp_old_crc=$(cut -d' ' -f1 crc.txt)
check 0 "build --base --target, a target name of code page 1252" "$tool" build -o cpt.pkg --target ú.txt --base cp-old cp-new/*
check 0 "list" "$tool" list cpt.pkg
expect_text out.txt "^accepted: *$cp_old_crc$" "build --base finds the old target Ú.TXT for ú.txt"

# The version and each command's own usage.
check 0 "--version" "$tool" --version
expect_text out.txt "^patchtool [0-9][0-9.]* " "--version prints the version"
for command in build list verify extract check crc stamp; do
  check 0 "$command --help" "$tool" "$command" --help
  expect_text out.txt "^usage: patchtool $command" "$command --help prints its usage"
  expect_text out.txt "exit codes" "$command --help lists the exit codes"
  [ "$(grep -c '^usage:' out.txt)" -eq 1 ] || { echo "FAILED: $command --help shows more than its usage"; failures=$((failures + 1)); }
  check 0 "help $command" "$tool" help "$command"
  expect_text out.txt "^usage: patchtool $command" "help $command prints its usage"
done
check 0 "build -o OUT --help" "$tool" build -o never.pkg --help
[ ! -e never.pkg ] || { echo "FAILED: build --help built a package"; failures=$((failures + 1)); }
check 2 "help of no command" "$tool" help frobnicate

# An output that exists and is no regular file is refused, and stays as it was.
mkfifo out.fifo; mkdir out.dir
for out in out.fifo out.dir; do
  check 1 "build -o $out" "$tool" build -o "$out" --no-target update/QNII.EXE
  expect_text err.txt "^patchtool: $out: is a \(pipe\|folder\)" "build names the output that is no file"
  check 1 "stamp -o $out" "$tool" stamp updater.exe p.pkg -o "$out"
  expect_text err.txt "^patchtool: $out: is a \(pipe\|folder\)" "stamp names the output that is no file"
done
[ -p out.fifo ] && [ -d out.dir ] && [ -z "$(ls out.dir)" ] || { echo "FAILED: an output that is no file was replaced"; failures=$((failures + 1)); }
ls | grep -q '^out\.fifo\..*\.tmp$' && { echo "FAILED: a temporary file was left"; failures=$((failures + 1)); }
rm -rf fifo-in; mkdir fifo-in; cp "$sample"/v1/* fifo-in/; rm fifo-in/README.TXT; mkfifo fifo-in/README.TXT
check 5 "extract where a pipe holds a file's name" "$tool" extract p.pkg fifo-in
expect_text err.txt "README.TXT: could not be written" "extract names the file a pipe holds"
[ -p fifo-in/README.TXT ] || { echo "FAILED: extract replaced a pipe"; failures=$((failures + 1)); }

# A package that no installation would let through its target check: verify
# says so, stamp refuses it. (build makes one only with --no-target.)
"$tool" build -o none.pkg --no-target update/README.TXT >/dev/null 2>&1
while IFS='|' read -r package why; do
  check 0 "verify $package" "$tool" verify "$package"
  expect_text out.txt "^$package: sound, 1 entries, [0-9]* bytes; applies to no installation: $why$" "verify of $package"
  rm -f none.exe
  check 2 "stamp $package" "$tool" stamp updater.exe "$package" -o none.exe
  expect_text err.txt "$package: applies to no installation: $why" "stamp of $package"
  [ ! -e none.exe ] || { echo "FAILED: stamp of $package wrote an updater"; failures=$((failures + 1)); }
done <<'CASES'
none.pkg|it names no target file
CASES
check 0 "verify a package that applies" "$tool" verify p.pkg
grep -q "applies to no installation" out.txt && { echo "FAILED: verify says a package with a target and a checksum applies to none"; failures=$((failures + 1)); }

if [ "$failures" -eq 0 ]; then echo "patchtool test passed"; else echo "$failures failures"; exit 1; fi
