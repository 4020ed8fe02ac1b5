#!/usr/bin/env bash
# Measures the codec next to its peers in one run and prints the figures
# side by side with their ratios:
#   LzwExpand      against zlib inflate and memcpy       (same chunks)
#   LzwCompress    against zlib deflate -6               (same chunks)
#                  against `compress` of ncompress       (whole file, one process each)
#   Crc32Update    against zlib crc32                    (same buffers)
#   stream sizes   against compress and gzip -6          (for information)
# The corpus is real files installed by Debian packages: 32-bit Windows
# DLLs and programs of the wine packages and one large text file, cut into
# 128 KiB chunks as the package does. Builds a Release host build in
# build/bench first.
#
#   scripts/bench-codec.sh              default corpus, 5 repetitions
#   REPETITIONS=9 scripts/bench-codec.sh
#   BENCH_CORPUS="a.dll b.txt" scripts/bench-codec.sh
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${REPETITIONS:-5}
build=build/bench
wine_dir=/usr/lib/i386-linux-gnu/wine/i386-windows
wine_files=(ntdll.dll kernelbase.dll user32.dll gdi32.dll comctl32.dll msvcrt.dll
            cmd.exe notepad.exe regedit.exe wordpad.exe)
text_candidates=(/usr/share/mime/packages/freedesktop.org.xml   # shared-mime-info
                 /usr/share/mingw-w64/include/mshtml.h)          # mingw-w64-common

say() { printf '%s\n' "$*"; }
die() { printf 'bench-codec: %s\n' "$*" >&2; exit 1; }

for tool in compress gzip awk; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done

# ---- corpus
corpus=()
if [ -n "${BENCH_CORPUS:-}" ]; then
  read -r -a corpus <<<"$BENCH_CORPUS"
else
  for f in "${wine_files[@]}"; do
    [ -f "$wine_dir/$f" ] || die "$wine_dir/$f is missing (package wine32:i386)"
    corpus+=("$wine_dir/$f")
  done
  for f in "${text_candidates[@]}"; do
    if [ -f "$f" ]; then corpus+=("$f"); break; fi
  done
fi
[ ${#corpus[@]} -gt 0 ] || die "empty corpus"

# ---- build
say "== build ($build, Release)"
. scripts/lib/build.sh
qn_build bench bench_codec lzw_file >/dev/null
bench_codec=$build/bench/bench_codec
lzw_file=$build/bench/lzw_file

whole=$build/corpus.bin
cat "${corpus[@]}" >"$whole"
say "== corpus: ${#corpus[@]} files, $(wc -c <"$whole") bytes"
printf '   %s\n' "${corpus[@]}"

# ---- in-process figures: every benchmark interleaved with its peers
say "== in-process benchmarks ($repetitions repetitions, interleaved)"
csv=$build/bench-codec.csv
"$bench_codec" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=console \
  --benchmark_out_format=csv --benchmark_out="$csv" "${corpus[@]}" 2>&1 | grep -E '^(corpus|sizes|expand|compress|crc32)' | grep -vE '_(mean|stddev|cv)'

# bytes_per_second of one benchmark: the median of its repetitions (a
# single run has no median)
rate() {
  awk -F, -v median="\"$1_median\"" -v single="\"$1\"" '
    $1 == "name" { for (i = 1; i <= NF; i++) if ($i == "bytes_per_second") col = i; next }
    col && ($1 == median || $1 == single) { print $col; exit }' "$csv"
}

# ---- whole-file, one process each: our compressor against `compress`
runs=$repetitions
say "== whole file, one process each ($runs runs each, interleaved; best run counts)"
now() { date +%s%N; }
best_ours=0 best_theirs=0
for _ in $(seq "$runs"); do
  t0=$(now); "$lzw_file" "$whole" >/dev/null; t1=$(now)
  compress -c "$whole" >/dev/null; t2=$(now)
  ours=$((t1 - t0)) theirs=$((t2 - t1))
  if [ "$best_ours" -eq 0 ] || [ "$ours" -lt "$best_ours" ]; then best_ours=$ours; fi
  if [ "$best_theirs" -eq 0 ] || [ "$theirs" -lt "$best_theirs" ]; then best_theirs=$theirs; fi
done

# ---- sizes
plain=$(wc -c <"$whole")
size_ours=$("$lzw_file" "$whole" | wc -c)
size_compress=$(compress -c "$whole" | wc -c)
size_gzip=$(gzip -6 -c "$whole" | wc -c)

# ---- report
expand_lzw=$(rate expand/lzw) expand_zlib=$(rate expand/zlib_inflate) expand_memcpy=$(rate expand/memcpy)
compress_lzw=$(rate compress/lzw) compress_zlib=$(rate compress/zlib_deflate6)
crc_ours=$(rate crc32/ours) crc_zlib=$(rate crc32/zlib)
for figure in "$expand_lzw" "$expand_zlib" "$expand_memcpy" "$compress_lzw" "$compress_zlib" "$crc_ours" "$crc_zlib"; do
  [ -n "$figure" ] || die "a benchmark figure is missing from $csv"
done

awk -v el="$expand_lzw" -v ez="$expand_zlib" -v em="$expand_memcpy" \
    -v cl="$compress_lzw" -v cz="$compress_zlib" -v co="$crc_ours" -v cw="$crc_zlib" \
    -v bo="$best_ours" -v bt="$best_theirs" -v n="$plain" \
    -v so="$size_ours" -v sc="$size_compress" -v sg="$size_gzip" '
function mb(x) { return sprintf("%9.1f MB/s", x / 1e6) }
function row(what, ours, peer, name, target,   r, verdict) {
  r = ours / peer
  verdict = target == "" ? "" : (r >= target ? "met (target " target "x)" : "NOT MET (target " target "x)")
  printf "  %-34s %s  %-22s %s  %6.2fx  %s\n", what, mb(ours), name, mb(peer), r, verdict
}
BEGIN {
  print ""
  print "== figures (medians; bytes of plain data per second)"
  row("LzwExpand",   el, ez, "zlib inflate",   1.5)
  row("LzwExpand",   el, em, "memcpy (limit)", "")
  row("LzwCompress", cl, cz, "zlib deflate -6", 2)
  ours = n / (bo / 1e9); theirs = n / (bt / 1e9)
  row("LzwCompress (whole file, process)", ours, theirs, "compress", 2)
  row("Crc32Update", co, cw, "zlib crc32",     1)
  print ""
  print "== compressed size of the corpus (for information; ours as the package stores chunks)"
  printf "  %-12s %10d bytes  %.4f\n", "plain", n, 1
  printf "  %-12s %10d bytes  %.4f\n", "LzwCompress", so, so / n
  printf "  %-12s %10d bytes  %.4f  (ours / compress %.3f)\n", "compress", sc, sc / n, so / sc
  printf "  %-12s %10d bytes  %.4f  (ours / gzip -6 %.3f)\n", "gzip -6", sg, sg / n, so / sg
}'
