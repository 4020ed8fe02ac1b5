#!/usr/bin/env bash
# The delta packages against their peers on real version pairs, in one run:
#   size    our package (patchtool build --base OLD NEW: changed files as
#           deltas), the full package of the same files (--no-delta), and
#           bsdiff, zstd --patch-from and xdelta3 over the changed files
#   make    patchtool build --base against bsdiff over the same files
#   apply   the delta package against the full one, each applied to a copy
#           of the old version: by the release updater under Wine (/S, the
#           path a user's update takes, flushes and all), and by the native
#           patchtool extract (the same apply code, no Wine); bspatch too
#   read    the bytes of the base that five decoders read (qndelta, chunk i
#           by decoder i mod 5, as the apply's workers and caller take them),
#           against the base's size
#   memory  the decoder's peak for a 100 MB file, and the encoder's
# Sizes and times are sums over the files a pair changes (or adds); the
# packages hold exactly those (and the package's fixed header of 2556 bytes,
# which "entries" leaves out). The pairs are npm packages of Windows
# programs and add-ons (Go, Rust, C and C++; x86 and x64; trees, one of
# Linux programs, near-identical rebuilds, jumps of several versions),
# fetched with npm pack into a cache outside the tree (QN_DELTA_CACHE,
# default ${XDG_CACHE_HOME:-$HOME/.cache}/qn-bench-delta). Ends with the
# median and the worst of ours against the best peer. A benchmark, not a
# test.
#
#   scripts/bench-delta.sh              3 runs of each timed step (best kept)
#   RUNS=1 scripts/bench-delta.sh
#   PAIRS=3 scripts/bench-delta.sh      (the first 3 pairs only; SKIP=3 the others)
#   SKIP_LARGE=1 scripts/bench-delta.sh (without the 100 MB memory step)
#   SKIP_WINE=1 scripts/bench-delta.sh  (without the updater under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
cache=${QN_DELTA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qn-bench-delta}
# name  old-version  new-version
pairs=("@esbuild/win32-ia32 0.28.1 0.28.2"
       "@swc/core-win32-ia32-msvc 1.16.30 1.16.31"
       "@biomejs/cli-win32-x64 2.6.11 2.6.12"
       "@rspack/binding-win32-ia32-msvc 2.3.6 2.3.7"
       "lightningcss-win32-x64-msvc 1.30.1 1.30.2"
       "@typescript/native-preview-win32-x64 7.0.0-dev.20260706.1 7.0.0-dev.20260707.2"
       "@tailwindcss/oxide-win32-x64-msvc 4.3.4 4.3.5"
       "@next/swc-win32-x64-msvc 16.5.2 16.5.3"
       "@esbuild/win32-x64 0.28.1 0.28.2"
       "@esbuild/linux-x64 0.28.1 0.28.2"
       "@parcel/watcher-win32-x64 2.5.1 2.5.4"
       "@img/sharp-win32-x64 0.35.5 0.35.6"
       "@rollup/rollup-win32-x64-msvc 4.71.0 4.71.1"
       "@esbuild/win32-ia32 0.27.0 0.28.2"
       "@parcel/watcher-win32-x64 2.4.1 2.5.6")
[ -n "${SKIP:-}" ] && pairs=("${pairs[@]:$SKIP}")
[ -n "${PAIRS:-}" ] && pairs=("${pairs[@]:0:$PAIRS}")
die() { printf 'bench-delta: %s\n' "$*" >&2; exit 1; }
for tool in npm tar bsdiff bspatch zstd xdelta3 cmp awk /usr/bin/time; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done

echo "== build (bench: qndelta, patchtool; release-win32: the updater)"
. scripts/lib/build.sh
export QN_JOBS=$(qn_jobs 8)
qn_build bench qndelta patchtool >/dev/null
qndelta=$PWD/build/bench/bench/qndelta
patchtool=$PWD/build/bench/tools/patchtool/patchtool
use_wine=0
if [ -z "${SKIP_WINE:-}" ]; then
  qn_build release-win32 qnupdate_bare >/dev/null
  updater=$PWD/build/release-win32/app/qnupdate_bare.exe
  . scripts/lib/wine.sh
  wine_use "$PWD/build/bench-delta/wine/prefix" "$PWD/build/bench-delta/wine/home"
  wine_server_start || die "no Wine"
  use_wine=1
fi

work=$(mktemp -d /tmp/qn-bench-delta.XXXXXX)
trap 'rm -rf "$work"; [ "$use_wine" = 0 ] || wine_server_stop' EXIT

# The unpacked package NAME@VERSION: its folder.
fetch() {
  local name=$1 version=$2 leaf dir
  leaf=$(printf '%s' "${name#@}" | tr '/' '-')-$version
  dir=$cache/$leaf
  if [ ! -d "$dir/package" ]; then
    mkdir -p "$cache"
    (cd "$cache" && npm pack --silent "$name@$version" >/dev/null) || die "npm pack $name@$version failed"
    mkdir -p "$dir" && tar -xzf "$cache/$leaf.tgz" -C "$dir"
  fi
  printf '%s\n' "$dir/package"
}

now() { date +%s%N; }
seconds() { awk "BEGIN{ printf \"%.3f\", $1 / 1e9 }"; }
ratio() { awk "BEGIN{ printf \"%.2f\", $1 / ($2 > 0 ? $2 : 1) }"; }
size() { stat -c %s "$1"; }

# Best wall time (ns) of $runs runs of a command; PREPARE runs before each.
best_of() {
  local best="" t0 t
  for _ in $(seq "$runs"); do
    eval "${PREPARE:-:}"
    t0=$(now); "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; die "failed: $*"; }
    t=$(( $(now) - t0 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

# A fresh copy of the old version to apply to.
fresh() { rm -rf "$work/at" && cp -r "$1" "$work/at" && sync; }
# The largest file of a folder: the target the updater's check reads.
largest() { (cd "$1" && find . -type f -printf '%s %P\n' | sort -rn | head -n 1 | cut -d' ' -f2-); }

rows=() ratios=()
for pair in "${pairs[@]}"; do
  read -r name old_version new_version <<<"$pair"
  old=$(fetch "$name" "$old_version")
  new=$(fetch "$name" "$new_version")
  changed=()
  while IFS= read -r -d '' file; do
    rel=${file#"$new"/}
    if [ ! -f "$old/$rel" ] || ! cmp -s "$old/$rel" "$file"; then changed+=("$rel"); fi
  done < <(find "$new" -type f -print0 | sort -z)
  [ ${#changed[@]} -gt 0 ] || die "$name: nothing changed"
  echo "== $name $old_version -> $new_version: ${#changed[@]} changed: ${changed[*]}"

  bsd=0 zst=0 xd=0 bsd_enc=0 bsp_dec=0 read=0 based=0
  # A file new in this version has no base: the peers get one of one byte
  # (bsdiff cannot map an empty file).
  printf '\n' >"$work/empty"
  for rel in "${changed[@]}"; do
    base=$old/$rel target=$new/$rel
    [ -f "$base" ] || base=$work/empty
    t=$(best_of bsdiff "$base" "$target" "$work/b"); bsd_enc=$(( bsd_enc + t ))
    bsd=$(( bsd + $(size "$work/b") ))
    t=$(best_of bspatch "$base" "$work/out" "$work/b"); bsp_dec=$(( bsp_dec + t ))
    zstd -q -f -19 --long=27 --memory=512MB --patch-from="$base" "$target" -o "$work/z" 2>/dev/null
    zst=$(( zst + $(size "$work/z") ))
    xdelta3 -q -f -e -9 -S djw -s "$base" "$target" "$work/x" 2>/dev/null ||
      xdelta3 -q -f -e -9 -s "$base" "$target" "$work/x"
    xd=$(( xd + $(size "$work/x") ))
    if [ "$base" != "$work/empty" ]; then
      "$qndelta" encode "$base" "$target" "$work/q" >/dev/null
      r=$("$qndelta" decode "$base" "$work/q" "$work/qout" 5 | cut -d' ' -f5)
      cmp -s "$work/qout" "$target" || die "$name: qndelta does not decode $rel"
      read=$(( read + r )) based=$(( based + $(size "$base") ))
    fi
  done

  # Our packages: the changed files as deltas, and whole.
  our_enc=$(best_of "$patchtool" build -o "$work/delta.pkg" --no-target --base "$old" "$new")
  ours=$(size "$work/delta.pkg")
  "$patchtool" build -o "$work/full.pkg" --no-target --no-delta --base "$old" "$new" >/dev/null
  full=$(size "$work/full.pkg")
  "$patchtool" list "$work/delta.pkg" | grep -q ' delta2 ' || echo "   (no delta: every changed file is new or smaller whole)"

  # The native apply of each, checked against the new version.
  PREPARE="fresh '$old'"
  delta_x=$(best_of "$patchtool" extract --no-check "$work/delta.pkg" "$work/at")
  diff -r "$work/at" "$new" >/dev/null || die "$name: the delta package's extract differs from the new version"
  full_x=$(best_of "$patchtool" extract --no-check "$work/full.pkg" "$work/at")
  diff -r "$work/at" "$new" >/dev/null || die "$name: the full package's extract differs from the new version"

  # The updater under Wine: both packages check the old version's main file.
  delta_u=0 full_u=0
  if [ "$use_wine" = 1 ]; then
    main=$(largest "$old")
    for kind in delta full; do
      flags=(); [ "$kind" = full ] && flags=(--no-delta)
      "$patchtool" build -o "$work/$kind-t.pkg" --target "$main" "${flags[@]}" --base "$old" "$new" >/dev/null
      "$patchtool" stamp "$updater" "$work/$kind-t.pkg" -o "$work/$kind.exe" >/dev/null
    done
    at_windows="Z:$(printf '%s' "$work/at" | tr '/' '\\')"
    # Each stamped updater once untimed first: Wine's first start of a new
    # program costs more than the update.
    for kind in delta full; do fresh "$old"; wine "$work/$kind.exe" /S "/D=$at_windows" >/dev/null 2>&1 || true; done
    delta_u=$(best_of wine "$work/delta.exe" /S "/D=$at_windows")
    diff -r "$work/at" "$new" >/dev/null || die "$name: the updater's delta update differs from the new version"
    full_u=$(best_of wine "$work/full.exe" /S "/D=$at_windows")
    diff -r "$work/at" "$new" >/dev/null || die "$name: the updater's full update differs from the new version"
  fi
  PREPARE=""

  best=$(( bsd < zst ? bsd : zst )); best=$(( xd < best ? xd : best ))
  entries=$(( ours - 2556 ))
  verdict=$([ "$ours" -le "$best" ] && echo "at most the best peer" || echo "LARGER than the best peer")
  echo "   sizes: full $full, ours $ours (entries $entries), bsdiff $bsd, zstd $zst, xdelta3 $xd: ours $verdict"
  echo "   make: ours $(seconds $our_enc) s, bsdiff $(seconds $bsd_enc) s, ours/bsdiff $(ratio $our_enc $bsd_enc)"
  echo "   base read by 5 decoders: $read bytes of $based, $(ratio $read $based) times"
  [ "$use_wine" = 1 ] &&
    echo "   apply, updater under Wine: delta $(seconds $delta_u) s, full $(seconds $full_u) s," \
         "delta/full $(ratio $delta_u $full_u)"
  echo "   apply, native extract: delta $(seconds $delta_x) s, full $(seconds $full_x) s," \
       "delta/full $(ratio $delta_x $full_x) (bspatch $(seconds $bsp_dec) s)"
  ratios+=("$(ratio $ours $best) $(ratio $entries $best) $name $old_version")
  rows+=("$(printf '%-38s %11s %11s %11s %11s %11s %6s %6s %7s %7s %6s %6s %5s' "$name $old_version" "$full" "$ours" \
            "$bsd" "$zst" "$xd" "$(ratio $ours $best)" "$(ratio $entries $best)" "$(ratio $our_enc $bsd_enc)" \
            "$(ratio $delta_x $bsp_dec)" "$([ "$use_wine" = 1 ] && ratio $delta_u $full_u || echo -)" \
            "$(ratio $delta_x $full_x)" "$(ratio $read $based)")")
done

echo
printf '%-38s %11s %11s %11s %11s %11s %6s %6s %7s %7s %6s %6s %5s\n' "pair (changed files)" full ours bsdiff zstd \
       xdelta3 /best e/best mk/bsd ap/bsp ap/full native read
for row in "${rows[@]}"; do echo "$row"; done
echo "full: the package of the changed files whole; ours: with deltas; /best: ours / the best of bsdiff, zstd and" \
     "xdelta3; e/best: the same less the package's 2556-byte header; mk/bsd: patchtool build --base time / bsdiff's;" \
     "ap/bsp: patchtool extract of ours / bspatch; ap/full: the updater under Wine, delta package / full package;" \
     "native: patchtool extract, the same; read: the base bytes 5 decoders read / the base's size"
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1; e[NR] = $2; w = $3 " " $4 }
  END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
        printf "ours / best peer: median %.2f, worst %.2f (%s)\n", m, r[NR], w }'
printf '%s\n' "${ratios[@]}" | sort -k2 -n | awk '{ e[NR] = $2 }
  END { m = (NR % 2) ? e[(NR + 1) / 2] : (e[NR / 2] + e[NR / 2 + 1]) / 2;
        printf "entries / best peer: median %.2f, worst %.2f\n", m, e[NR] }'

[ -n "${SKIP_LARGE:-}" ] && exit 0
# ---- memory for a 100 MB file: the real pairs' new and old files, repeated.
echo
echo "== memory: a 100 MB base and target (the pairs' files repeated)"
mb100=$((100 * 1048576))
make_large() {  # OUT FILE...
  local out=$1; shift
  : >"$out"
  while [ "$(size "$out")" -lt "$mb100" ]; do cat "$@" >>"$out"; done
  truncate -s "$mb100" "$out"
}
olds=() news=()
for pair in "${pairs[@]}"; do
  read -r name old_version new_version <<<"$pair"
  o=$(fetch "$name" "$old_version"); n=$(fetch "$name" "$new_version")
  while IFS= read -r -d '' file; do olds+=("$file"); news+=("$n/${file#"$o"/}"); done \
    < <(find "$o" -type f -size +1M -print0 | sort -z)
done
make_large "$work/large.old" "${olds[@]}"
make_large "$work/large.new" "${news[@]}"
/usr/bin/time -f '%e %M' -o "$work/time" "$qndelta" encode "$work/large.old" "$work/large.new" "$work/large.d" >/dev/null
read -r enc_s enc_kb <"$work/time"
/usr/bin/time -f '%e %M' -o "$work/time" "$qndelta" decode "$work/large.old" "$work/large.d" "$work/large.out" >/dev/null
read -r dec_s dec_kb <"$work/time"
cmp -s "$work/large.out" "$work/large.new" || die "the 100 MB target does not decode to itself"
delta_kb=$(( $(size "$work/large.d") / 1024 ))
echo "   delta $(size "$work/large.d") bytes; encode ${enc_s} s, decode ${dec_s} s"
echo "   decode peak: $dec_kb KiB resident (the process, holding the $delta_kb KiB delta and one chunk;" \
     "the decoder's own allocation is the same in a 32-bit process: see codec/delta.h)"
awk "BEGIN{ printf \"   encode peak: %d KiB resident, %.1f bytes per base byte beside the two inputs\\n\", \
     $enc_kb, ($enc_kb * 1024 - 2 * $mb100) / $mb100 }"

# The whole apply in the 32-bit updater under Wine: a folder holding the old
# 100 MB file updated by the delta package. Wine's own mappings count in the
# process's peak; a package of one small file, applied the same way, shows
# what they and the rest of the updater take without a delta.
if [ "$use_wine" = 1 ]; then
  mkdir -p "$work/large-old" "$work/large-new" "$work/tiny-old" "$work/tiny-new"
  mv "$work/large.old" "$work/large-old/big.bin"; mv "$work/large.new" "$work/large-new/big.bin"
  printf 'tiny 1\r\n' >"$work/tiny-old/big.bin"; printf 'tiny 2\r\n' >"$work/tiny-new/big.bin"
  for kind in large tiny; do
    flags=(); [ "$kind" = tiny ] && flags=(--no-delta)
    "$patchtool" build -o "$work/$kind.pkg" --target big.bin "${flags[@]}" --base "$work/$kind-old" "$work/$kind-new" \
      >/dev/null
    "$patchtool" stamp "$updater" "$work/$kind.pkg" -o "$work/$kind.exe" >/dev/null
    fresh "$work/$kind-old"
    /usr/bin/time -f '%e %M' -o "$work/time" wine "$work/$kind.exe" /S \
      "/D=Z:$(printf '%s' "$work/at" | tr '/' '\\')" >/dev/null 2>&1 || die "the updater failed on the $kind package"
    cmp -s "$work/at/big.bin" "$work/$kind-new/big.bin" || die "the updater's $kind update differs from the new file"
    read -r "${kind}_s" "${kind}_kb" <"$work/time"
  done
  "$patchtool" list "$work/large.pkg" | grep -q ' delta2 ' || die "the 100 MB package holds no delta"
  echo "   the updater under Wine, 100 MB delta update: peak $large_kb KiB resident in ${large_s} s;" \
       "a one-file update without a delta: $tiny_kb KiB (Wine and the updater)"
fi
