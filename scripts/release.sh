#!/usr/bin/env bash
# Builds the release files of this checkout's commit into OUT:
#
#   qnupdate.exe   the updater without a package, to be stamped
#   patchtool.exe  the package tool for Windows
#   patchtool      the package tool for Linux x86-64
#   SHA256SUMS     their SHA-256 sums (check with: cd OUT && sha256sum -c SHA256SUMS)
#
#   scripts/release.sh OUT
#
# The files come from build folders of their own (presets release and
# release-win32, made afresh each time): stripped, holding no path of this
# machine, dated by SOURCE_DATE_EPOCH or else the last commit's date, so
# that every checkout of the same commit gives the same bytes. The tree must
# be clean: the files are to be what the commit holds. Installs what it
# needs first (scripts/setup.sh). JOBS=N sets the number of build jobs
# (default: one per processor).
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. scripts/lib/build.sh
say() { printf '[release] %s\n' "$*"; }

bash scripts/setup.sh
if [ -n "$(git status --porcelain)" ]; then
  git status --short >&2
  echo "the tree has changes that are not committed: commit or stash them first" >&2
  exit 1
fi

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
export QN_JOBS=${JOBS:-$(qn_jobs)}
say "commit $(git rev-parse --short HEAD), dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"

for preset in release release-win32; do
  say "build: $preset"
  rm -rf "build/$preset"
  qn_build "$preset" >/dev/null
done

files=(qnupdate.exe patchtool.exe patchtool)
rm -f "$out/SHA256SUMS" "${files[@]/#/$out/}"
install -m 0755 build/release-win32/app/qnupdate_bare.exe "$out/qnupdate.exe"
install -m 0755 build/release-win32/tools/patchtool/patchtool.exe "$out/patchtool.exe"
install -m 0755 build/release/tools/patchtool/patchtool "$out/patchtool"
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
touch -d "@$SOURCE_DATE_EPOCH" "${files[@]/#/$out/}" "$out/SHA256SUMS"

say "wrote $out:"
(cd "$out" && ls -l "${files[@]}" SHA256SUMS && cat SHA256SUMS)
