#!/usr/bin/env bash
# A product tree updated by a changed-only package, with the native patchtool
# and with patchtool.exe under Wine: build --base from an old tree
# (subfolders, changed files as deltas and whole, removed files and a
# removed subfolder, new files in a new subfolder), then extract into a copy
# of the old tree, which must then be the new tree exactly. Also
# --no-delta --keep-removed, --files-from, a target in a subfolder, and the
# file arguments' patterns as each system takes them; and names outside
# ASCII, those code page 1252 has and one it lacks.
#   tree-test.sh PATCHTOOL WORK_DIR [WINE_RUN HOLDFILE]
# With WINE_RUN, PATCHTOOL is patchtool.exe, run through it, and HOLDFILE
# the program that holds a file open (tests/tools/probe/holdfile.cpp).
set -uo pipefail
tool=$1 work=$2 wine_run=${3:-} holder=${4:-}
rm -rf "$work"; mkdir -p "$work"; cd "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
run() { if [ -n "$wine_run" ]; then "$wine_run" "$tool" "$@"; else "$tool" "$@"; fi; }
# patchtool.exe writes the ANSI code page (1252 under this Wine), the native
# tool UTF-8: their outputs are compared as UTF-8, without CRs.
plain() { if [ -n "$wine_run" ]; then tr -d '\r' | iconv -f CP1252 -t UTF-8; else tr -d '\r'; fi; }
check() { # expected-exit description command...
  local want=$1 what=$2; shift 2
  run "$@" >out.txt 2>err.txt; local got=$?
  plain <out.txt >out.tmp && mv out.tmp out.txt; plain <err.txt >err.tmp && mv err.tmp err.txt
  [ "$got" -eq "$want" ] || { fail "$what: exit $got, wanted $want"; cat out.txt err.txt; }
}
expect_line() { # file fixed-line description
  grep -qxF -- "$2" "$1" || { fail "$3: no line '$2' in $1"; cat "$1"; }
}
# A text as a pattern of grep that matches it alone.
re() { printf '%s' "$1" | sed 's/[][\\.*^$]/\\&/g'; }
# A name in list's last column, whatever the spaces before it.
listed() { grep -q "  $(re "$1")\$" out.txt; }

random() { head -c "$2" /dev/urandom > "$1"; }
mkdir -p old/bin old/docs old/plugins/legacy
{ random /dev/stdout 100000; printf 'Quillon II 1.0\r\n'; } > old/QNII.EXE
printf 'read me\r\n' > old/README.TXT
random old/bin/engine.dll 300000
printf 'old library\r\n' > old/bin/old.dll
random old/docs/manual.txt 3000
printf 'legacy a\r\n' > old/plugins/legacy/a.dat
printf 'plugin b\r\n' > old/plugins/b.dat

cp -r old new
rm -r new/bin/old.dll new/plugins
{ head -c 100000 old/QNII.EXE; printf 'Quillon II 1.1\r\n'; } > new/QNII.EXE      # a delta: one line differs
printf 'XYZ' | dd of=new/bin/engine.dll bs=1 seek=150000 conv=notrunc status=none # a delta: three bytes differ
random new/docs/manual.txt 3000                                                    # whole: nothing alike
mkdir -p new/data/fresh
printf 'new in 1.1\r\n' > new/data/fresh/notes.txt
random new/data/fresh/table.bin 5000
touch -d '2026-03-04 05:06:07' $(find new -type f)

check 0 "build --base of a tree" build -o tree.pkg --target QNII.EXE --base old new
expect_line out.txt "tree.pkg: 8 entries" "the entries of the tree package"
expect_line out.txt "packed 2 new, 2 changed as delta, 1 changed whole, 3 removed; 1 unchanged" \
  "the summary of what was packed"
check 0 "list of the tree package" list tree.pkg
for name in 'QNII.EXE' 'bin\engine.dll' 'docs\manual.txt' 'data\fresh\notes.txt' 'data\fresh\table.bin' \
            'bin\old.dll' 'plugins\b.dat' 'plugins\legacy\a.dat'; do
  listed "$name" || { fail "list shows no entry '$name'"; cat out.txt; }
done
listed 'README.TXT' && fail "the unchanged README.TXT was packed"
grep -q ' delta2 .*  bin\\engine\.dll$' out.txt || { fail "engine.dll is not listed as a delta"; cat out.txt; }
grep -q ' remove .*  plugins\\b\.dat$' out.txt || { fail "plugins\\b.dat is not listed as a removal"; cat out.txt; }
check 0 "verify of the tree package" verify tree.pkg
cp -r old installed
check 0 "extract the tree package into the old tree" extract tree.pkg installed
diff -r new installed || fail "the old tree updated is not the new tree"

# Files moved and renamed between the versions are coded against their old
# selves: a library moved to another folder, a table under a new name.
rm -rf moved-old moved-new; mkdir -p moved-old/bin moved-new/lib
cp old/QNII.EXE moved-old/; cp new/QNII.EXE moved-new/
cp old/bin/engine.dll moved-old/bin/; cp new/bin/engine.dll moved-new/lib/
random moved-old/table-1.0.bin 200000
{ cat moved-old/table-1.0.bin; printf 'one more row\r\n'; } > moved-new/table-1.1.bin
check 0 "build --base with moved and renamed files" build -o moved.pkg --target QNII.EXE --base moved-old moved-new
expect_line out.txt "packed 2 new (2 of them as deltas of old files of other paths), 1 changed as delta, 0 changed whole, 2 removed; 0 unchanged" \
  "the summary names the deltas of other paths"
[ "$(stat -c %s moved.pkg)" -lt 20000 ] || fail "moved files were packed whole: $(stat -c %s moved.pkg) bytes"
check 0 "list of the moved package" list moved.pkg
grep -q '  lib\\engine\.dll (from bin\\engine\.dll)$' out.txt || { fail "the moved library's base is not listed"; cat out.txt; }
rm -rf moved-installed; cp -r moved-old moved-installed
check 0 "extract the moved package" extract moved.pkg moved-installed
diff -r moved-new moved-installed || fail "the moved files are not the new version's"

# Whole files only, and what the new version lacks stays.
check 0 "build --base --no-delta --keep-removed" build -o whole.pkg --target QNII.EXE --base old --no-delta --keep-removed new
expect_line out.txt "packed 2 new, 0 changed as delta, 3 changed whole, 0 removed; 1 unchanged; 3 files the new version lacks kept (--keep-removed)" \
  "the summary with --no-delta --keep-removed"
rm -rf kept; cp -r old kept
check 0 "extract the package that keeps removed files" extract whole.pkg kept
[ -f kept/bin/old.dll ] && [ -f kept/plugins/legacy/a.dat ] && [ -f kept/plugins/b.dat ] \
  || fail "--keep-removed: a file of the old version was removed"
rm -r kept/bin/old.dll kept/plugins
diff -r new kept || fail "--keep-removed: the other files are not the new version's"

# A list of files, CRLF and empty lines among them, read from a file and
# from standard input; each line is the path of its file or folder in the
# package too, and one out of the current folder is refused.
printf 'new/QNII.EXE\r\n\r\nnew/data\n\n' > list.txt
check 0 "build --files-from" build -o listed.pkg --no-target --files-from list.txt
expect_line out.txt "listed.pkg: 3 entries" "--files-from packs every line"
check 0 "list of the listed package" list listed.pkg
for name in 'new\QNII.EXE' 'new\data\fresh\notes.txt' 'new\data\fresh\table.bin'; do
  listed "$name" || { fail "--files-from: no entry '$name'"; cat out.txt; }
done
check 0 "build --files-from -" build -o stdin.pkg --no-target --files-from - <list.txt
cmp -s <(run list stdin.pkg | tail -n +2) <(run list listed.pkg | tail -n +2) \
  || fail "--files-from - packs other entries than --files-from list.txt"
check 1 "a missing list" build -o none.pkg --no-target --files-from no-such.txt
grep -q "no-such.txt: cannot be read" err.txt || { fail "a missing list is not named"; cat err.txt; }
printf 'new/QNII.EXE\n../outside.txt\n' > out-list.txt
check 2 "a listed path out of the current folder" build -o none.pkg --no-target --files-from out-list.txt
grep -qF '../outside.txt: a path of out-list.txt must lie below the current folder' err.txt \
  || { fail "a listed path out of the current folder is not named"; cat err.txt; }

# The target may lie in a subfolder, named with \ or /.
mkdir -p sub-old/bin sub-new/bin
printf 'main 1.0\r\n' > sub-old/bin/QNII.EXE; printf 'main 1.1\r\n' > sub-new/bin/QNII.EXE
for target in 'bin/QNII.EXE' 'bin\QNII.EXE'; do
  check 0 "build --target $target" build -o sub.pkg --target "$target" --base sub-old sub-new
  check 0 "list" list sub.pkg
  grep -q '^target: *bin\\QNII\.EXE$' out.txt || { fail "--target $target is not stored as bin\\QNII.EXE"; cat out.txt; }
  rm -rf sub-installed; cp -r sub-old sub-installed
  check 0 "extract with the target bin\\QNII.EXE" extract sub.pkg sub-installed
  diff -r sub-new sub-installed || fail "--target $target: the update differs"
  rm -rf sub-other; cp -r sub-new sub-other; printf 'other\r\n' > sub-other/bin/QNII.EXE
  check 4 "extract over another version of bin\\QNII.EXE" extract sub.pkg sub-other
done

# Patterns: patchtool.exe matches them itself, as Windows programs do; on
# Linux the shell has expanded them, and what is left is a name. Either way
# the folders a pattern matches keep their names: new/* packs what new does.
check 0 "build of the folder" build -o folder.pkg --no-target new
# The same tree makes the same bytes, whenever its files were last read.
touch -a -d '2027-01-01 00:00:00' new/README.TXT new/bin/engine.dll
check 0 "build of the folder again" build -o again.pkg --no-target new
cmp -s folder.pkg again.pkg || fail "the same tree made another package once its files were read"
if [ -n "$wine_run" ]; then
  check 0 "build of patterns" build -o pattern.pkg --no-target 'new\*.EXE' 'new/READ??.TXT' 'new\da*'
  expect_line out.txt "pattern.pkg: 4 entries" "the patterns match two files and a folder"
  check 0 "list of the pattern package" list pattern.pkg
  for name in 'QNII.EXE' 'README.TXT' 'data\fresh\notes.txt' 'data\fresh\table.bin'; do
    listed "$name" || { fail "patterns: no entry '$name'"; cat out.txt; }
  done
  check 0 "crc of a pattern" crc 'new\READ*'
  grep -q 'README.TXT$' out.txt || { fail "crc does not match the pattern"; cat out.txt; }
  check 1 "a pattern that matches nothing" build -o none.pkg --no-target new/QNII.EXE 'new\*.none'
  grep -qF 'new\*.none: matches no file or folder' err.txt || { fail "the pattern that matches nothing is not named"; cat err.txt; }
  check 0 "build of everything in the folder" build -o star.pkg --no-target 'new\*'
else
  check 1 "a pattern left by the shell" build -o none.pkg --no-target 'new/*.EXE'
  grep -qF 'new/*.EXE: no such file or folder' err.txt || { fail "a pattern on Linux is not taken as a name"; cat err.txt; }
  check 0 "build of everything in the folder" build -o star.pkg --no-target new/*
fi
# Attributes, size, CRC-32 and name of each entry, sorted (its times are the files'
# own, and reading a file may move its access time).
entries_of() { run list "$1" | tr -d '\r' | awk '/^attrs / { table = 1; next } table { print $1, $8, $9, $NF }' | sort; }
[ "$(entries_of folder.pkg | wc -l)" -eq 6 ] || { fail "the folder's package does not list its 6 entries"; entries_of folder.pkg; }
cmp -s <(entries_of star.pkg) <(entries_of folder.pkg) \
  || { fail "new/* packs other entries than new"; entries_of star.pkg; entries_of folder.pkg; }
[ ! -e none.pkg ] || fail "a refused build left a package"

# Names outside ASCII that code page 1252 has, in a subfolder and a file:
# patchtool.exe takes them in the ANSI code page and walks, compares and opens
# the files by them. A changed one becomes a delta, and is the target too.
sub='Données été – 1' changed='Lisez-moi é.TXT' same='€ Ÿÿ — ‘cité’.dat' gone='ancien ÿ.txt' fresh='Ÿ €.txt'
mkdir -p "cp-old/$sub"
{ random /dev/stdout 20000; printf 'version 1.0\r\n'; } > "cp-old/$sub/$changed"
printf 'the same\r\n' > "cp-old/$same"; printf 'gone in 1.1\r\n' > "cp-old/$sub/$gone"
cp -r cp-old cp-new; rm "cp-new/$sub/$gone"
{ head -c 20000 "cp-old/$sub/$changed"; printf 'version 1.1\r\n'; } > "cp-new/$sub/$changed"
printf 'new in 1.1\r\n' > "cp-new/$sub/$fresh"
check 0 "build --base of names outside ASCII" build -o cp.pkg --target "$sub/$changed" --base cp-old cp-new
expect_line out.txt "packed 1 new, 1 changed as delta, 0 changed whole, 1 removed; 1 unchanged" \
  "the summary of the names outside ASCII"
check 0 "list of the names outside ASCII" list cp.pkg
grep -q "^target: *$(re "$sub\\$changed")\$" out.txt || { fail "the target outside ASCII"; cat out.txt; }
grep -q " delta2 .*  $(re "$sub\\$changed")\$" out.txt || { fail "'$sub\\$changed' is not listed as a delta"; cat out.txt; }
grep -q " remove .*  $(re "$sub\\$gone")\$" out.txt || { fail "'$sub\\$gone' is not listed as a removal"; cat out.txt; }
listed "$sub\\$fresh" || { fail "list shows no entry '$sub\\$fresh'"; cat out.txt; }
listed "$same" && fail "the unchanged '$same' was packed"
rm -rf cp-installed; cp -r cp-old cp-installed
check 0 "extract the names outside ASCII into the old tree" extract cp.pkg cp-installed
diff -r cp-new cp-installed || fail "the old tree with names outside ASCII updated is not the new tree"
check 0 "build of a file argument outside ASCII" build -o cp-file.pkg --no-target "cp-new/$same"
check 0 "list of the file argument outside ASCII" list cp-file.pkg
listed "$same" || { fail "the file argument '$same' is not its entry"; cat out.txt; }
# A name 1252 lacks is refused by name before anything is written: by
# patchtool.exe since the ANSI code page lacks it too, by the native tool
# since a package cannot store it.
mkdir -p greek; printf 'a\r\n' > greek/a.txt; printf 'omega\r\n' > greek/Ωmega.txt
check 2 "a name code page 1252 lacks" build -o greek.pkg --no-target greek
if [ -n "$wine_run" ]; then refusal="greek\\?mega.txt: its name has a character that this system's ANSI code page lacks"
else refusal="greek/Ωmega.txt: the name 'Ωmega.txt' cannot be stored in a package"; fi
grep -qF "$refusal" err.txt || { fail "the name 1252 lacks is not refused by name"; cat err.txt; }
[ ! -e greek.pkg ] || fail "a refused name left a package"

# What only Windows shows: an output's folder given with a drive, a pattern
# that matches a name the ANSI code page lacks (refused as the folder's walk
# refuses it), absolute listed paths compared without case, and files in use.
if [ -n "$wine_run" ]; then
  upper_here=$(printf '%s' "$PWD" | tr 'a-z/' 'A-Z\\')
  printf 'Z:%s\\new\\QNII.EXE\r\nz:%s\\new\\data\r\n' "$upper_here" "$upper_here" > absolute-list.txt
  printf 'Z:\\etc\\hostname\r\n' > outside-list.txt
  while IFS='|' read -r want what message args; do
    eval "check $want \"$what\" $args"
    grep -qF -- "$message" err.txt || { fail "$what: no '$message' in"; cat err.txt; }
    grep -qiE 'success|no error' err.txt && { fail "$what: an error said as a success"; cat err.txt; }
  done <<'CASES'
1|an output in a missing folder with a drive|C:\no such dir\w.pkg: its folder C:\no such dir does not exist (No such file or directory)|build -o 'C:\no such dir\w.pkg' --no-target new
2|a pattern that matches a name the ANSI code page lacks|greek\?mega.txt: its name has a character that this system's ANSI code page lacks|build -o greek.pkg --no-target 'greek\*'
2|crc of a pattern that matches such a name|greek\?mega.txt: its name has a character that this system's ANSI code page lacks|crc 'greek\*.txt'
2|an absolute listed path on another folder|Z:\etc\hostname: a path of outside-list.txt must lie below the current folder|build -o none.pkg --no-target --files-from outside-list.txt
CASES
  [ ! -e greek.pkg ] && [ ! -e none.pkg ] || fail "a refused build left a package"
  check 0 "absolute listed paths in another case" build -o absolute.pkg --no-target --files-from absolute-list.txt
  cmp -s <(run list absolute.pkg | tail -n +2) <(run list listed.pkg | tail -n +2) \
    || { fail "absolute listed paths pack other entries than the relative ones"; run list absolute.pkg; }
  # A file another program holds waits for the restart: named, exit 6; the
  # folder is then up to date once it is in place, which says the same.
  rm -rf held held-ready held-release; cp -r old held
  "$wine_run" "$holder" 'held\docs\manual.txt' held-ready held-release & holder_pid=$!
  for _ in $(seq 100); do [ -e held-ready ] && break; sleep 0.1; done
  [ -e held-ready ] || fail "the file to hold was not held"
  for run_of in "extract with a file in use" "extract again while the file waits for the restart"; do
    check 6 "$run_of" extract tree.pkg held
    grep -qxF 'patchtool: docs\manual.txt: in use; it is replaced at the next restart' err.txt \
      || { fail "$run_of: the file in use is not named"; cat out.txt err.txt; }
  done
  touch held-release; wait "$holder_pid"
  check 0 "help" --help
  grep -q '^  6  applied; files in use are replaced at the next restart' out.txt || { fail "help lacks exit 6"; cat out.txt; }
fi

if [ "$failures" -eq 0 ]; then echo "tree test passed"; else echo "$failures failures"; exit 1; fi
