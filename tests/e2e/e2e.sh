#!/usr/bin/env bash
# The end-to-end scenarios' world: an Xvfb server of their own, Wine
# prefixes with a virtual desktop and the fonts dialogs need, and the runs of
# the driver in them.
#
#   e2e.sh STATE start            Xvfb on a free display, prefixes ready, a wineserver kept alive
#   e2e.sh STATE run DRIVER ARGS  the driver in the main prefix
#   e2e.sh STATE restart DRIVER ARGS
#                                 the driver in a prefix of its own, where a restart ends
#                                 every process of the prefix
#   e2e.sh STATE unprivileged DRIVER ARGS
#                                 the driver as user "nobody" (when run as root), in a prefix
#                                 of that user's own; read-only files are enforced only there
#   e2e.sh STATE stop             ends every process started here and the Xvfb server
#
# Everything Wine writes stays in STATE (below the build tree), or below
# /tmp for the unprivileged user. Every step is bounded in time.
set -euo pipefail
state=$1; command=$2; shift 2
mkdir -p "$state"
state=$(cd "$state" && pwd)

say() { printf '[e2e] %s\n' "$*"; }

# The Wine environment of one prefix (in the current shell).
use_prefix() {
  local home=$1
  export WINEPREFIX="$home/prefix" WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
  export HOME="$home/home" XDG_CONFIG_HOME="$home/home/config" XDG_CACHE_HOME="$home/home/cache"
  export XDG_DATA_HOME="$home/home/data"
  mkdir -p "$HOME"
}

# A prefix with a virtual desktop (maximized windows and captions need a
# window manager, which this is) and Wine's own fonts (Tahoma serves
# "MS Shell Dlg"). Made once; later runs reuse it.
prepare_prefix() {
  if [ -f "$WINEPREFIX/.e2e-ready" ]; then return 0; fi
  say "creating Wine prefix $WINEPREFIX"
  timeout 120 wineboot -i </dev/null >/dev/null 2>&1 || true
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
  timeout 60 wineserver -w || true
  touch "$WINEPREFIX/.e2e-ready"
}

# One wineserver for a series of runs, detached from the caller's pipes.
start_server() {
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 50); do
    if timeout 10 wine cmd /c exit 0 </dev/null >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  say "wineserver of $WINEPREFIX did not come up"; return 1
}

stop_server() {
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}

stop_xvfb() {
  [ -f "$state/xvfb.pid" ] || return 0
  local pid; pid=$(cat "$state/xvfb.pid")
  if kill -0 "$pid" 2>/dev/null && grep -q Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$state/xvfb.pid" "$state/display"
}

start_xvfb() {
  for n in $(seq 91 160); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    setsid Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      echo "$pid" >"$state/xvfb.pid"; echo ":$n" >"$state/display"
      say "Xvfb :$n (pid $pid)"; return 0
    fi
    kill "$pid" 2>/dev/null || true  # lost the display to another server: try the next
  done
  say "no free X display"; return 1
}

unprivileged_user=nobody
unprivileged_home=/tmp/qn-e2e-$unprivileged_user

# Runs a command as the unprivileged user with that user's Wine environment.
as_unprivileged() {
  runuser -u "$unprivileged_user" -- env -i PATH="$PATH" DISPLAY="$DISPLAY" \
    bash -c "$(declare -f use_prefix prepare_prefix say); use_prefix '$unprivileged_home'; $1" _ "${@:2}"
}

case "$command" in
  start)
    stop_xvfb
    start_xvfb
    for p in main restart; do use_prefix "$state/$p"; prepare_prefix; done
    if [ "$(id -u)" -eq 0 ]; then
      mkdir -p "$unprivileged_home"; chown "$unprivileged_user" "$unprivileged_home"
      DISPLAY=$(cat "$state/display") as_unprivileged 'prepare_prefix'
    fi
    use_prefix "$state/main"; start_server ;;

  run|restart)
    DISPLAY=$(cat "$state/display"); export DISPLAY
    [ "$command" = run ] && use_prefix "$state/main" || use_prefix "$state/restart"
    driver=$1; shift
    if [ "$command" = restart ]; then stop_server; fi
    rc=0; timeout -k 10 240 wine "$driver" "$@" </dev/null || rc=$?
    # A restart ends the prefix's processes, then performs what was left
    # for it: wait until that has happened before anything else runs there.
    if [ "$command" = restart ]; then timeout 60 wineserver -w || true; stop_server; fi
    exit $rc ;;

  unprivileged)
    DISPLAY=$(cat "$state/display"); export DISPLAY
    driver=$1; shift
    if [ "$(id -u)" -ne 0 ]; then
      use_prefix "$state/main"
      exec timeout -k 10 240 wine "$driver" "$@" </dev/null
    fi
    # The user cannot write below the build tree: the driver runs in a
    # scratch folder and its screenshots are copied back.
    scratch=$(mktemp -d "$unprivileged_home/run.XXXXXX")
    chown "$unprivileged_user" "$scratch"
    rc=0
    as_unprivileged 'cd "$1" && QN_E2E_ARTIFACTS="$1/artifacts" timeout -k 10 240 wine "${@:2}" </dev/null; rc=$?; timeout 30 wineserver -k; timeout 30 wineserver -w; exit $rc' \
      "$scratch" "$driver" "$@" || rc=$?
    artifacts=$(dirname "$state")/e2e-artifacts
    mkdir -p "$artifacts"
    cp "$scratch"/artifacts/*.png "$artifacts"/ 2>/dev/null || true
    rm -rf "$scratch"
    exit $rc ;;

  stop)
    for p in main restart; do
      [ -d "$state/$p/prefix" ] || continue
      use_prefix "$state/$p"; stop_server
    done
    stop_xvfb ;;

  *) echo "usage: $0 STATE start|run|restart|unprivileged|stop" >&2; exit 2 ;;
esac
