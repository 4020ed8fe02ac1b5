#!/usr/bin/env bash
# Installs everything both builds need on a fresh Debian 12 machine.
# Idempotent: packages already present are left as they are. Run as root.
set -euo pipefail

say() { printf '[setup] %s\n' "$*"; }

packages=(
  # native build, tests, benchmarks, fuzzing
  cmake g++ make googletest libgtest-dev libbenchmark-dev zlib1g-dev
  clang libclang-rt-14-dev
  # cross build and Wine
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
  # GUI runs and screenshots
  xvfb xauth x11-utils imagemagick fonts-liberation fonts-wine
  # benchmark peers and measuring
  ncompress time bsdiff xdelta3 zstd
  # tracing the system calls of extraction and stamping (host.durable-trace,
  # win32.resource.stamp)
  strace
  # signing a stamped updater with a throwaway certificate (win32.resource.stamp,
  # the release test)
  osslsigncode openssl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    say "not root and no sudo: cannot install packages"; exit 1; fi
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture (for wine32)"
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}; arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  query=$name; [ -n "$arch" ] && query="$name:$arch"
  if ! dpkg-query -W -f='${Status}' "$query" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  say "all packages present"
  exit 0
fi

say "installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
say "done"
