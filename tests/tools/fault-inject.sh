#!/usr/bin/env bash
# The system refuses one call of the update, every call in turn: strace makes
# the n-th read, seek, write, flush, rename, removal or open of `patchtool
# extract` fail
# with EIO (-e inject=CALL:error=EIO:when=n), for every n the call has in a
# run that goes well. strace counts the calls of each thread apart, so the
# n-th call of every thread that makes one fails at once. After each run:
#   - a run that failed left the folder exactly as it was: the same names,
#     bytes, modes and dates, and nothing of its own;
#   - a run that succeeded (the fault came after every file was in place)
#     left every file new;
#   - the update run again ends with every file new and nothing left over.
#   fault-inject.sh PATCHTOOL WORK_DIR
set -uo pipefail
tool=$1 work=$2
if ! command -v strace >/dev/null 2>&1; then
  echo "FAILED: strace is not installed (scripts/setup.sh installs it)"; exit 1
fi
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

mkdir v1 v2
printf 'old program\r\n' > v1/QNII.EXE
printf 'old notes\r\n' > v1/README.TXT
printf 'settings\r\n' > v1/USER.CFG
chmod 444 v1/README.TXT
touch -d '2025-01-02 03:04:05' v1/*
printf 'new program\r\n' > v2/QNII.EXE
seq 1 40000 > v2/README.TXT
head -c 150000 /dev/urandom > v2/QNII.DLL
: > v2/EMPTY.DAT
"$tool" build -o p.pkg --target QNII.EXE --accept-file v1/QNII.EXE v2/* >build.txt 2>&1 || { cat build.txt; exit 1; }
mkdir new; cp -p v1/* new/; cp v2/* new/
chmod u+w new/README.TXT; cp v2/README.TXT new/README.TXT

# Every name (the update's own folder among them) with its mode and date,
# and every file's bytes.
listing() { (cd "$1" && stat -c '%n %s %a %Y' * | sort && find . -maxdepth 1 -type f -exec md5sum {} + | sort); }
old_listing=$(listing v1)
# The product's files alone.
contents() { (cd "$1" && find . -maxdepth 1 -type f -exec md5sum {} + | sort); }
new_contents=$(contents new)
leftovers() { ls "$1" | grep -E '^(USE[0-9a-fA-F]+\.(NEW|OLD)|QNUPDATE\.(JNL|TMP))$'; }

calls="read lseek write fdatasync fsync rename,renameat,renameat2 unlink,unlinkat openat"
total=0 failed_runs=0 applied_runs=0
for call in $calls; do
  rm -rf f; cp -rp v1 f
  # The most calls one thread makes.
  count=$(strace -f -qq -e trace="$call" -o trace.txt "$tool" extract p.pkg f >/dev/null 2>&1
          awk '{ n[$1]++ } END { m = 0; for (p in n) if (n[p] > m) m = n[p]; print m }' trace.txt)
  contents f | cmp -s - <(echo "$new_contents") || fail "$call: a traced run without faults did not update"
  [ "$count" -gt 0 ] || fail "$call: no call to inject into"
  echo "$call: $count calls in the busiest thread"
  for n in $(seq 1 "$count"); do
    rm -rf f; cp -rp v1 f
    first=${call%%,*}
    strace -f -qq -o /dev/null -e trace="$call" -e inject="$call":error=EIO:when="$n" \
      "$tool" extract p.pkg f >out.txt 2>&1
    code=$?
    total=$((total + 1))
    if [ "$code" -eq 0 ]; then
      applied_runs=$((applied_runs + 1))
      contents f | cmp -s - <(echo "$new_contents") ||
        fail "$first #$n: exit 0 but the files are not all new"
    else
      failed_runs=$((failed_runs + 1))
      [ "$(listing f)" = "$old_listing" ] || { fail "$first #$n (exit $code): the folder changed"; cat out.txt; }
      [ -z "$(leftovers f)" ] || fail "$first #$n (exit $code): left $(leftovers f | tr '\n' ' ')"
    fi
    "$tool" extract p.pkg f >again.txt 2>&1 || { fail "$first #$n: the run after it failed"; cat again.txt; }
    contents f | cmp -s - <(echo "$new_contents") || fail "$first #$n: the run after it did not update"
    [ -z "$(leftovers f)" ] || fail "$first #$n: the run after it left $(leftovers f | tr '\n' ' ')"
  done
done
echo "$total injected faults: $failed_runs runs failed with the folder unchanged, $applied_runs finished the update"
if [ "$failures" -eq 0 ]; then echo "fault injection test passed"; else echo "$failures failures"; exit 1; fi
