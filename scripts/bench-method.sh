#!/usr/bin/env bash
# The LZR method against its peers on trees of Windows DLLs, in one run:
#   size   our package (patchtool build: each run of 8 chunks LZR or LZW,
#          whichever is smaller) against xz -9, zstd -19 --long=27 and an NSIS
#          installer (SetCompressor /SOLID lzma) of the same files, as ratios
#   build  patchtool build's time against xz -9's
#   apply  the stamped release updater /S under Wine against NSIS installers
#          (zlib, and /SOLID lzma) of the same files, run by run under one
#          warm wineserver, each into a fresh folder: the median ratio and
#          the worst beside it
# Trees: npm packages of Windows binaries (fetched with npm pack into
# QN_METHOD_CACHE, default ~/.cache/qn-bench-method) put together into two
# trees of about 124 MB and 609 MB, and Wine's own DLL folder.
#   bench-method.sh [--runs N] [--trees "small large wine"]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=5 trees="small large wine"
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --trees) trees=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--trees \"small large wine\"]" >&2; exit 2 ;;
  esac
done
cache=${QN_METHOD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qn-bench-method}
small=(@esbuild/win32-x64@0.28.2 @swc/core-win32-x64-msvc@1.16.32 lightningcss-win32-x64-msvc@1.33.0
       @tailwindcss/oxide-win32-x64-msvc@4.3.5 @typescript/native-preview-win32-x64@7.0.0-dev.20260707.2
       @rspack/binding-win32-x64-msvc@2.4.0 @swc/core-win32-ia32-msvc@1.16.32)
large=("${small[@]}" @biomejs/cli-win32-x64@2.6.12 @next/swc-win32-x64-msvc@16.5.3 @next/swc-win32-ia32-msvc@14.2.33
       @cloudflare/workerd-windows-64@1.20261217.1 turbo-windows-64@2.8.17 @oxlint/win32-x64@1.43.0
       @esbuild/win32-ia32@0.28.2)
die() { printf 'bench-method: %s\n' "$*" >&2; exit 1; }
say() { printf '%s\n' "$*"; }

for p in nsis xz-utils zstd; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$p" >/dev/null
done
. scripts/lib/build.sh
export QN_JOBS=$(qn_jobs 6)
qn_build bench patchtool >/dev/null
qn_build release-win32 qnupdate_bare >/dev/null
qn_build win32 patchtool >/dev/null
tool=$root/build/bench/tools/patchtool/patchtool
updater=$root/build/release-win32/app/qnupdate_bare.exe
wine_run=$root/build/win32/wine-run.sh
work=$root/build/bench-method
rm -rf "$work/out" "$work/trees"; mkdir -p "$work/trees"

# The unpacked package NAME@VERSION: its folder.
fetch() {
  local wanted=$1 leaf
  leaf=$(printf '%s' "${wanted#@}" | tr '/@' '--')
  if [ ! -d "$cache/$leaf/package" ] && [ ! -d "$cache/$leaf" ]; then
    mkdir -p "$cache/$leaf"
    (cd "$cache" && npm pack --silent "$wanted" >/dev/null && tar -xzf "$cache"/*"${leaf##*-}".tgz -C "$cache/$leaf") ||
      die "npm pack $wanted failed"
  fi
  printf '%s\n' "$cache/$leaf"
}
# A tree of hard links to the packages' files, one folder a package.
make_tree() {
  local name=$1; shift
  local dir=$work/trees/$name wanted from
  mkdir -p "$dir"
  for wanted in "$@"; do
    from=$(fetch "$wanted")
    cp -al "$from" "$dir/$(basename "$from")"
  done
  printf '%s\n' "$dir"
}

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
worst() { sort -g | tail -n 1 | awk '{ printf "%.2f", $1 }'; }

bash build/win32/wine-server.sh start
trap 'bash "$root/build/win32/wine-server.sh" stop' EXIT

for t in $trees; do
  case $t in
    small) dir=$(make_tree small "${small[@]}") ;;
    large) dir=$(make_tree large "${large[@]}") ;;
    wine) dir=/usr/lib/i386-linux-gnu/wine/i386-windows ;;
    *) die "unknown tree $t" ;;
  esac
  bytes=$(du -sbL "$dir" | cut -f1)
  say "== $t: $dir, $(find -L "$dir" -type f | wc -l) files, $((bytes / 1000000)) MB"
  # Sizes and build times.
  t0=$(now); "$tool" build -o "$work/$t.pkg" --no-target "$dir" >/dev/null; t1=$(now)
  ours_ms=$(ms "$t0" "$t1"); ours=$(stat -c %s "$work/$t.pkg")
  t0=$(now); tar -chf - -C "$dir" . | xz -9 -T1 >"$work/$t.tar.xz"; t1=$(now)
  xz_ms=$(ms "$t0" "$t1"); xz=$(stat -c %s "$work/$t.tar.xz")
  tar -chf - -C "$dir" . | zstd -q -19 --long=27 -T1 -o "$work/$t.tar.zst" -f; zst=$(stat -c %s "$work/$t.tar.zst")
  # The installers: every file, in folders of their own, with the target.
  mapfile -t files < <(cd "$dir" && find -L . -type f | sort)
  for c in zlib lzma; do
    {
      say 'Name "bench-method"'; say "OutFile \"$work/$t-$c.exe\""
      [ $c = zlib ] && say 'SetCompressor zlib' || say 'SetCompressor /SOLID lzma'
      say 'SilentInstall silent'; say 'RequestExecutionLevel user'; say 'InstallDir "$TEMP\bench-method"'
      say 'Section'
      for f in "${files[@]}"; do
        sub=$(dirname "${f#./}"); sub=${sub//\//\\}
        [ "$sub" = . ] && say 'SetOutPath "$INSTDIR"' || say "SetOutPath \"\$INSTDIR\\$sub\""
        say "File \"$dir/${f#./}\""
      done
      say 'SetOutPath "$INSTDIR"'; say "File \"$root/res/sample/v2/QNII.EXE\""
      say 'SectionEnd'
    } >"$work/$t-$c.nsi"
    makensis -V1 "$work/$t-$c.nsi" >/dev/null || die "makensis failed"
  done
  nsis_lzma=$(stat -c %s "$work/$t-lzma.exe")
  say "size: ours $ours, xz -9 $xz ($(ratio "$ours" "$xz")x), zstd -19 --long $zst ($(ratio "$ours" "$zst")x)," \
      "NSIS lzma solid $nsis_lzma ($(ratio "$ours" "$nsis_lzma")x)"
  say "build: ours $ours_ms ms, xz -9 $xz_ms ms: $(ratio "$ours_ms" "$xz_ms")x of xz -9's time"
  # The apply: the update of an installed 1.0.
  mkdir -p "$work/src-$t"; rm -rf "$work/src-$t"/*
  cp -al "$dir"/. "$work/src-$t/" 2>/dev/null || cp -rL "$dir"/. "$work/src-$t/"
  cp res/sample/v2/QNII.EXE "$work/src-$t/"
  "$tool" build -o "$work/$t-update.pkg" --target QNII.EXE --accept-file res/sample/v1/QNII.EXE "$work/src-$t" >/dev/null
  "$tool" stamp "$updater" "$work/$t-update.pkg" -o "$work/$t-update.exe" >/dev/null
  out=$work/out
  apply() {
    local t0 t1
    rm -rf "$out"; mkdir -p "$out"; cp res/sample/v1/QNII.EXE "$out/"; sync
    t0=$(now); "$@" >/dev/null 2>&1 || die "failed: $*"; t1=$(now)
    cmp -s "$work/src-$t/${files[0]#./}" "$out/${files[0]#./}" || die "$1: ${files[0]} differs"
    ms "$t0" "$t1"
  }
  : >"$work/rows"
  for i in $(seq 0 "$runs"); do
    a=$(apply "$wine_run" "$work/$t-update.exe" /S "/D=Z:${out//\//\\}")
    z=$(apply "$wine_run" "$work/$t-zlib.exe" /S "/D=Z:${out//\//\\}")
    l=$(apply "$wine_run" "$work/$t-lzma.exe" /S "/D=Z:${out//\//\\}")
    [ "$i" -gt 0 ] && echo "$a $z $l" >>"$work/rows"
  done
  zr() { awk '{ print $1 / $2 }' "$work/rows"; }
  lr() { awk '{ print $1 / $3 }' "$work/rows"; }
  say "apply (ms, median of $runs): ours $(awk '{print $1}' "$work/rows" | median), NSIS zlib $(awk '{print $2}' "$work/rows" | median)," \
      "NSIS lzma solid $(awk '{print $3}' "$work/rows" | median)"
  say "apply: ours/NSIS zlib $(zr | median) (worst $(zr | worst); target at most 0.5)," \
      "ours/NSIS lzma solid $(lr | median) (worst $(lr | worst); target at most 0.2)"
done
