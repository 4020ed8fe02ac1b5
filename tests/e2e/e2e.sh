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
#   e2e.sh STATE dpi DRIVER ARGS  the driver in a prefix of its own, whose display DPI the
#                                 scenarios change
#   e2e.sh STATE unprivileged DRIVER ARGS
#                                 the driver as user "nobody" (when run as root), in a prefix
#                                 of that user's own; read-only files are enforced only there
#   e2e.sh STATE stop             ends every process started here and the Xvfb server
#
# Everything Wine writes stays in STATE (below the build tree), or, for the
# unprivileged user, in a folder of its own below /tmp that `start` makes.
# Every step is bounded in time.
set -euo pipefail
state=$1; command=$2; shift 2
mkdir -p "$state"
state=$(cd "$state" && pwd)
. "$(dirname "$0")/../../scripts/lib/wine.sh"

say() { printf '[e2e] %s\n' "$*"; }

use_prefix() { wine_use "$state/$1/prefix" "$state/$1/home"; }

unprivileged_user=nobody
# The unprivileged user's folder, made by `start` (its name is kept in STATE).
unprivileged_home() { cat "$state/unprivileged-home"; }

# Runs a command as the unprivileged user in that user's Wine environment.
# That user may not read the checkout: the library's functions travel along.
as_unprivileged() {
  local home; home=$(unprivileged_home)
  runuser -u "$unprivileged_user" -- env -i PATH="$PATH" DISPLAY="$DISPLAY" "${kit_settings[@]}" \
    bash -c "$(declare -f $wine_functions); wine_use '$home/prefix' '$home/home'; $1" _ "${@:2}"
}

# The files of the build that the driver uses (named by the QN_E2E_*
# variables of the test) and the driver itself, copied into FOLDER for a user
# who may not reach the build tree; kit_settings names the copies.
kit_settings=()
copy_kit() {
  local folder=$1 var source
  mkdir -p "$folder"
  for var in QN_E2E_UPDATER QN_E2E_BARE_UPDATER QN_E2E_PATCHTOOL QN_E2E_SAMPLE QN_E2E_SAMPLE_PACKAGE; do
    source=${!var:-}
    [ -n "$source" ] && [ -e "$source" ] || { say "$var does not name a file of the build (\"$source\")"; return 1; }
    mkdir -p "$folder/$var"
    cp -a "$source" "$folder/$var/"
    kit_settings+=("$var=$folder/$var/$(basename "$source")")
  done
}

case "$command" in
  start)
    xvfb_stop "$state"
    xvfb_start "$state" 91 160
    for p in main restart dpi; do use_prefix "$p"; wine_prepare; wine_desktop on; wine_server_stop; done
    if [ "$(id -u)" -eq 0 ]; then
      [ -f "$state/unprivileged-home" ] && rm -rf "$(unprivileged_home)"
      home=$(mktemp -d /tmp/qn-e2e-$unprivileged_user.XXXXXX)
      chmod 755 "$home"; chown "$unprivileged_user" "$home"
      echo "$home" >"$state/unprivileged-home"
      as_unprivileged 'wine_prepare && wine_desktop on; wine_server_stop' ||
        { say "could not make a Wine prefix for user $unprivileged_user in $home"; exit 1; }
    fi
    use_prefix main; wine_server_start ;;

  run|restart|dpi)
    DISPLAY=$(cat "$state/display"); export DISPLAY
    [ "$command" = run ] && use_prefix main || use_prefix "$command"
    driver=$1; shift
    if [ "$command" = restart ]; then wine_server_stop; fi
    if [ "$command" = dpi ]; then wine_server_start; fi
    rc=0; timeout -k 10 240 wine "$driver" "$@" </dev/null || rc=$?
    # A restart ends the prefix's processes, then performs what was left
    # for it: wait until that has happened before anything else runs there.
    if [ "$command" = restart ]; then timeout 60 wineserver -w || true; wine_server_stop; fi
    if [ "$command" = dpi ]; then wine_server_stop; fi
    exit $rc ;;

  unprivileged)
    DISPLAY=$(cat "$state/display"); export DISPLAY
    driver=$1; shift
    if [ "$(id -u)" -ne 0 ]; then
      use_prefix main
      exec timeout -k 10 240 wine "$driver" "$@" </dev/null
    fi
    [ -f "$state/unprivileged-home" ] || { say "no folder for user $unprivileged_user: run start first"; exit 1; }
    # The user may not reach the build tree (a checkout below a 0700 home):
    # the driver and what it uses run from a scratch folder of that user's,
    # and the screenshots are copied back.
    scratch=$(mktemp -d "$(unprivileged_home)/run.XXXXXX")
    copy_kit "$scratch/kit"
    cp "$driver" "$scratch/kit/"
    chown -R "$unprivileged_user" "$scratch"
    rc=0
    as_unprivileged 'cd "$1" && QN_E2E_ARTIFACTS="$1/artifacts" timeout -k 10 240 wine "${@:2}" </dev/null; rc=$?; wine_server_stop; exit $rc' \
      "$scratch" "$scratch/kit/$(basename "$driver")" "$@" || rc=$?
    artifacts=$(dirname "$state")/e2e-artifacts
    mkdir -p "$artifacts"
    cp "$scratch"/artifacts/*.png "$artifacts"/ 2>/dev/null || true
    rm -rf "$scratch"
    exit $rc ;;

  stop)
    for p in main restart dpi; do
      [ -d "$state/$p/prefix" ] || continue
      use_prefix "$p"; wine_server_stop
    done
    if [ -f "$state/unprivileged-home" ]; then
      DISPLAY=:0 as_unprivileged 'wine_server_stop' || true
      rm -rf "$(unprivileged_home)" "$state/unprivileged-home"
    fi
    xvfb_stop "$state" ;;

  *) echo "usage: $0 STATE start|run|restart|dpi|unprivileged|stop" >&2; exit 2 ;;
esac
