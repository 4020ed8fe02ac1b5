#!/usr/bin/env bash
# Runs a test program as an unprivileged user, because read-only files are
# not enforced for root (on Linux, and so under Wine either).
#   run-unprivileged.sh [--wine WINE_RUN] PROGRAM ARGS...
# Not root: runs PROGRAM as it is (through WINE_RUN for a Windows program).
# Root: copies PROGRAM to a scratch folder anyone can reach and runs it there
# as "nobody"; a Windows program gets a Wine prefix of that user's own.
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
cp "$program" "$scratch/"
mkdir "$scratch/work" && chown "$user" "$scratch/work"
name=$(basename "$program")

if [ -z "$wine_run" ]; then
  runuser -u "$user" -- bash -c 'cd "$1" && shift && exec "$@"' _ "$scratch/work" "$scratch/$name" "$@"
  exit $?
fi

# The prefix is kept between runs: creating one takes seconds.
home=/tmp/qn-wine-$user
mkdir -p "$home"; chown "$user" "$home"
runuser -u "$user" -- env -i PATH="$PATH" DISPLAY="${DISPLAY:-}" HOME="$home" \
  WINEPREFIX="$home/prefix" WINEARCH=win32 WINEDEBUG=-all \
  WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=" \
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
  bash -c 'cd "$1" && shift && wine "$@"; rc=$?; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; exit $rc' \
  _ "$scratch/work" "$scratch/$name" "$@"
