#!/usr/bin/env bash
# Runs a test program as an unprivileged user, because read-only files are
# not enforced for root (on Linux, and so under Wine either).
#   run-unprivileged.sh [--wine WINE_RUN] PROGRAM ARGS...
# Not root: runs PROGRAM as it is (through WINE_RUN for a Windows program).
# Root: copies PROGRAM to a scratch folder below /tmp that the user owns, so
# that it runs wherever the checkout lives (a 0700 home included), and runs
# it there as "nobody"; a Windows program gets a Wine prefix of that user's
# own in the same folder.
set -euo pipefail
wine_run=""
if [ "${1:-}" = "--wine" ]; then wine_run=$2; shift 2; fi
program=$1; shift

if [ "$(id -u)" -ne 0 ]; then
  if [ -n "$wine_run" ]; then exec "$wine_run" "$program" "$@"; fi
  exec "$program" "$@"
fi

user=nobody
scratch=$(mktemp -d /tmp/qn-unprivileged.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
name=$(basename "$program")
cp "$program" "$scratch/$name"
mkdir "$scratch/work"
chown -R "$user" "$scratch"
runuser -u "$user" -- test -x "$scratch/$name" ||
  { echo "user $user cannot run $scratch/$name" >&2; exit 1; }

if [ -z "$wine_run" ]; then
  runuser -u "$user" -- bash -c 'cd "$1" && shift && exec "$@"' _ "$scratch/work" "$scratch/$name" "$@"
  exit $?
fi

# That user may not read the checkout: the Wine library's functions travel along.
. "$(dirname "$0")/../../scripts/lib/wine.sh"
runuser -u "$user" -- env -i PATH="$PATH" DISPLAY="${DISPLAY:-}" \
  bash -c "$(declare -f $wine_functions)"'
    wine_use "$1/prefix" "$1/home" && wine_prepare || exit 1
    cd "$1/work" && shift && wine "$@"; rc=$?; wine_server_stop; exit $rc' \
  _ "$scratch" "$scratch/$name" "$@"
