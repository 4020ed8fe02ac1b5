#!/usr/bin/env bash
# Points the load configuration entry of an i386 executable's data directory
# at its _load_config_used (app/dllsearch.cpp), which GNU ld leaves empty:
# the address from the link's map, the size 64 that i386 images give there
# (the format's rule, since older Windows versions check it), while the
# structure's own first field gives its full size. Then the file's
# checksum anew, as the linker had summed it.
#
#   load-config.sh EXE MAP
set -euo pipefail
exe=$1 map=$2
u16() { od -An -tu2 -j"$1" -N2 "$exe" | tr -d ' '; }
u32() { od -An -tu4 -j"$1" -N4 "$exe" | tr -d ' '; }
le32() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
fail() { echo "load-config.sh: $exe: $*" >&2; exit 1; }

address=$(sed -nE 's/^ +0x([0-9a-f]+) +_{1,2}load_config_used$/\1/p' "$map")
[ -n "$address" ] || fail "the map $map names no _load_config_used"
optional=$(($(u32 60) + 24))
[ "$(u16 "$optional")" -eq 267 ] || fail "not a PE32 image"
base=$(u32 $((optional + 28)))
entry=$((optional + 96 + 10 * 8)) # data directory entry 10
rva=$((0x$address - base))
current=$(u32 "$entry")
[ "$current" -eq 0 ] || [ "$current" -eq "$rva" ] || fail "its load configuration entry already points elsewhere"
printf "$(le32 "$rva")$(le32 64)" | dd of="$exe" bs=1 seek="$entry" conv=notrunc status=none

# The checksum: the file's 16-bit words summed with their carries folded
# in, its own field counted as 0, plus the file's length.
checksum=$((optional + 64))
sum=$(od -An -tu2 -v "$exe" | awk -v skip="$checksum" -v size="$(stat -c %s "$exe")" '
  { for (i = 1; i <= NF; i++) { at = 2 * n++; if (at == skip || at == skip + 2) continue
                                sum += $i; if (sum >= 65536) sum -= 65535 } }
  END { print sum + size }')
printf "$(le32 "$sum")" | dd of="$exe" bs=1 seek="$checksum" conv=notrunc status=none
