#!/usr/bin/env bash
# Durable replacement as the system sees it: `patchtool extract` of a small
# package under strace. The journal is written whole as a new file
# (QNUPDATE.JNW) that replaces the old: it must be fdatasync'ed, renamed to
# QNUPDATE.JNL and its folder fsync'ed before the first staged file is made
# (or a power cut could leave staged files no journal names); every staged
# USE????.NEW file must be fdatasync'ed before it is renamed to its product
# file, and a folder fsync'ed after the last such rename; otherwise a power
# cut soon after the update can leave empty or zero-filled product files.
# Old files are only moved aside (to USE????.OLD) during the commit.
#   durable-trace.sh PATCHTOOL WORK_DIR
set -uo pipefail
tool=$1 work=$2
if ! command -v strace >/dev/null 2>&1; then
  echo "FAILED: strace is not installed (scripts/setup.sh installs it)"; exit 1
fi
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Several files, one of several chunks; two of them replace installed files.
mkdir update product
head -c 200000 /dev/urandom > update/QNII.EXE
printf 'library\r\n' > update/QNII.DLL
seq 1 3000 > update/QNII.HLP
: > update/EMPTY.DAT
printf 'read me\r\n' > update/README.TXT
printf 'old program\r\n' > product/QNII.EXE
printf 'old notes\r\n' > product/README.TXT
entries=$(ls update | wc -l)

"$tool" build -o p.pkg --no-target update/* >build.txt 2>&1 || { cat build.txt; fail "build"; exit 1; }
strace -f -o trace.txt -e trace=fdatasync,fsync,rename,renameat,renameat2,openat \
  "$tool" extract --no-check p.pkg product >extract.txt 2>&1 || { cat extract.txt; fail "extract under strace"; }
diff -r update product >/dev/null || fail "the extracted files differ from the package's"

# One pass over the trace. Descriptors are mapped to the names last opened
# on them; a staged name counts as flushed only after its own open.
declare -A name_of dir_fd flushed unfinished
renames=0 renames_before_folder_sync=-1 journal_durable=0 staged_seen=0
while IFS= read -r line; do
  # Threads interrupt each other's calls: strace splits such a call into its
  # start and its end, which are joined again here.
  read -r pid line <<<"$line"
  if [[ $line == *"<unfinished ...>" ]]; then
    unfinished[$pid]=${line% <unfinished ...>}; continue
  fi
  if [[ $line =~ ^\<\.\.\.\ [a-z0-9_]+\ resumed\>(.*)$ ]]; then
    line=${unfinished[$pid]:-}${BASH_REMATCH[1]}
  fi
  if [[ $line =~ ^openat\(([A-Z_]+|[0-9]+),\ \"([^\"]*)\",\ ([A-Z_|]+).*\ =\ ([0-9]+)$ ]]; then
    fd=${BASH_REMATCH[4]} name=${BASH_REMATCH[2]##*/} flags=${BASH_REMATCH[3]}
    name_of[$fd]=$name
    flushed[$name]=0
    [[ $flags == *O_DIRECTORY* ]] && dir_fd[$fd]=1 || dir_fd[$fd]=0
    if [[ $name =~ ^USE[0-9a-f]{4}\.NEW$ ]] && [ "$staged_seen" = 0 ]; then
      staged_seen=1
      [ "$journal_durable" = 2 ] || fail "a staged file was made before the journal was on the disk"
    fi
  elif [[ $line =~ ^fdatasync\(([0-9]+)\)\ +=\ 0$ ]]; then
    flushed[${name_of[${BASH_REMATCH[1]}]:-?}]=1
  elif [[ $line =~ ^fsync\(([0-9]+)\)\ +=\ 0$ ]]; then
    if [ "${dir_fd[${BASH_REMATCH[1]}]:-0}" = 1 ]; then
      renames_before_folder_sync=$renames
      [ "$journal_durable" = 1 ] && journal_durable=2
    fi
  elif [[ $line =~ ^rename(at2?)?\([^\"]*\"([^\"]+)\"[^\"]*\"([^\"]+)\".*\ =\ 0$ ]]; then
    from=${BASH_REMATCH[2]##*/} to=${BASH_REMATCH[3]##*/}
    if [ "$from" = QNUPDATE.JNW ] && [ "$to" = QNUPDATE.JNL ]; then
      [ "${flushed[$from]:-0}" = 1 ] || fail "the journal was put in place before its data was flushed"
      [ "$journal_durable" = 0 ] && journal_durable=1
      continue
    fi
    if [[ $to =~ ^USE[0-9a-f]{4}\.OLD$ ]]; then
      [ -e "update/$from" ] || fail "$from moved aside, not a file of the package"
      continue
    fi
    [[ $from =~ ^USE[0-9a-f]{4}\.NEW$ ]] || { fail "rename of $from, not a staged file"; continue; }
    [ -e "update/$to" ] || fail "$from renamed to $to, not a file of the package"
    [ "${flushed[$from]:-0}" = 1 ] || fail "$from renamed over $to before its data was flushed"
    renames=$((renames + 1))
  fi
done <trace.txt

[ "$renames" -eq "$entries" ] || fail "$renames renames of staged files for $entries entries"
[ "$staged_seen" = 1 ] || fail "no staged file was made"
[ "$renames_before_folder_sync" -eq "$renames" ] || fail "the folder was not synced after the last rename"

if [ "$failures" -eq 0 ]; then echo "durable trace test passed"; else
  echo "$failures failures; the trace:"; grep -v -e '\.so' -e '/etc/' -e '/proc/' trace.txt; exit 1; fi
