#!/usr/bin/env bash
# What a changed-only package saves: the package of every file of the new
# version against `patchtool build --base OLD_DIR`, for two pairs of versions:
#   sample     res/sample/v1 -> res/sample/v2
#   generated  300 files (2 KB to 400 KB, text-like and binary, made
#              deterministically); 30 of them change between the versions,
#              half in place (same size), half growing; every new file has
#              a new date
# Each changed-only package is also extracted over a copy of the old version,
# which must then equal the new version. Work files stay in build/bench-base.
#   bench-base.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/bench-base
die() { printf 'bench-base: %s\n' "$*" >&2; exit 1; }

. scripts/lib/build.sh
# The machine is shared: 6 jobs at most.
QN_JOBS=$(qn_jobs 6) qn_build bench patchtool >/dev/null
tool=$root/build/bench/tools/patchtool/patchtool

# Writes the generated product into DIR: VERSION 1 is the old one, 2 the
# new. Its own xorshift generator makes the same bytes on every machine.
generate() { # DIR VERSION
  perl - "$1" "$2" <<'PERL'
use strict; use warnings;
my ($dir, $version) = @ARGV;
my $x;
sub rnd { $x ^= ($x << 13) & 0xFFFFFFFF; $x ^= $x >> 17; $x ^= ($x << 5) & 0xFFFFFFFF; return $x; }
sub below { return rnd() % $_[0]; }

$x = 2463534242;
my @syllables = qw(qu il lon pa ge lay out dic tion ar y fon t mar gin se ri al
                   ta ble in dex col umn head er foot note sty le tem plate);
my @words = map { join '', map { $syllables[below(scalar @syllables)] } 1 .. 1 + below(3) } 1 .. 400;

sub text { # bytes: lines of words, as help files, read-me files and settings are
    my ($size) = @_;
    my $out = '';
    while (length $out < $size) {
        $out .= join(' ', map { $words[below(scalar @words)] } 1 .. 6 + below(9)) . "\r\n";
        $out .= "\r\n" if below(8) == 0;
    }
    return substr $out, 0, $size;
}

sub binary { # bytes: 4 KiB blocks of tables, strings, padding and packed data
    my ($size) = @_;
    my $out = '';
    while (length $out < $size) {
        my $kind = below(4);
        if ($kind == 0) { $out .= pack 'V*', map { below(512) } 1 .. 1024; }
        elsif ($kind == 1) { $out .= pack 'V*', map { rnd() } 1 .. 1024; }
        elsif ($kind == 2) { $out .= "\0" x 4096; }
        else { my $s = ''; $s .= $words[below(scalar @words)] . "\0" while length $s < 4096; $out .= substr $s, 0, 4096; }
    }
    return substr $out, 0, $size;
}

my @textExt = qw(TXT HLP INI CNT);
my @binExt = qw(DLL DAT DIC BIN);
for my $i (0 .. 299) {
    $x = (0x9E3779B9 ^ (($i * 2654435761) & 0xFFFFFFFF)) || 1; # each file its own stream
    rnd() for 1 .. 4;
    my $isText = $i % 4 == 1 || $i % 4 == 2; # half of them, and half of the changed ones
    my $size = int(2048 * 200 ** (rnd() / 4294967296)); # 2 KB to 400 KB, evenly on a log scale
    my $name = $i == 0 ? 'QNII.EXE'
             : sprintf 'QN%03d.%s', $i, ($isText ? $textExt[($i >> 2) % 4] : $binExt[($i >> 2) % 4]);
    my $bytes = $isText ? text($size) : binary($size);
    if ($version == 2 && $i % 10 == 0) { # the 30 files this version changes
        my $at = int(length($bytes) / 2);
        if (int($i / 10) % 4 < 2) { # in place: 64 bytes differ, the size stays
            substr($bytes, $at, 64) = substr($bytes, $at, 64) ^ ("\x5A" x 64);
        } else {            # grows: a new passage in the middle
            substr($bytes, $at, 0) = $isText ? text(1500) : binary(1024);
        }
    }
    open my $f, '>:raw', "$dir/$name" or die "$dir/$name: $!";
    print $f $bytes;
    close $f or die "$dir/$name: $!";
}
PERL
}

# Builds the two packages of one pair and prints its row of the table.
compare() { # LABEL OLD NEW TARGET
  local label=$1 old=$2 new=$3 target=$4 out=$work/$1
  rm -rf "$out"; mkdir -p "$out"
  local files=("$new"/*)
  "$tool" build -o "$out/all.pkg" --target "$target" --accept-file "$old/$target" "${files[@]}" \
    >/dev/null 2>"$out/err" || { cat "$out/err"; die "$label: the package of every file failed"; }
  "$tool" build -o "$out/changed.pkg" --target "$target" --base "$old" "${files[@]}" \
    >"$out/summary" 2>"$out/err" || { cat "$out/err"; die "$label: the changed-only package failed"; }
  cp -r "$old" "$out/installed"
  "$tool" extract "$out/changed.pkg" "$out/installed" >/dev/null 2>"$out/err" \
    || { cat "$out/err"; die "$label: the changed-only package did not apply"; }
  diff -r "$new" "$out/installed" >/dev/null || die "$label: the old version updated is not the new"
  local all changed left
  all=$(stat -c %s "$out/all.pkg"); changed=$(stat -c %s "$out/changed.pkg")
  left=$(sed -n 's/^left out \([0-9]*\) of .*/\1/p' "$out/summary")
  printf '%-10s %6d %9d %14d %14d %8s\n' "$label" "${#files[@]}" "${left:-0}" "$all" "$changed" \
    "$(awk "BEGIN{ printf \"%.1f%%\", 100 * (1 - $changed / $all) }")"
}

rm -rf "$work/tree-v1" "$work/tree-v2"; mkdir -p "$work/tree-v1" "$work/tree-v2"
generate "$work/tree-v1" 1
generate "$work/tree-v2" 2
touch -d '2025-03-04 05:06:07' "$work/tree-v2"/*
[ "$(diff -rq "$work/tree-v1" "$work/tree-v2" | wc -l)" -eq 30 ] || die "the generated versions do not differ in 30 files"

printf '%-10s %6s %9s %14s %14s %8s\n' "pair" "files" "left out" "every file" "--base" "saving"
printf '%-10s %6s %9s %14s %14s %8s\n' "" "" "" "(bytes)" "(bytes)" ""
compare sample "$root/res/sample/v1" "$root/res/sample/v2" QNII.EXE
compare generated "$work/tree-v1" "$work/tree-v2" QNII.EXE
echo "generated: $(du -sb "$work/tree-v2" | cut -f1) bytes in the new version"
