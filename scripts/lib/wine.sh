# Wine and Xvfb for the build, the tests and the scripts: one environment,
# one way to make a prefix, one warm server, one virtual display. Sourced,
# never run. Every step is bounded in time.
#
#   wine_use PREFIX HOME       the environment of one prefix (exported)
#   wine_prepare               makes the prefix once, under a lock
#   wine_desktop on|off        a Wine virtual desktop (Xvfb has no window manager)
#   wine_server_start / _stop  one persistent wineserver for a series of runs
#   xvfb_start STATE FIRST LAST / xvfb_stop STATE
#
# The functions use nothing but their arguments and the environment, so
# that a runner can hand them to another user's shell with `declare -f`
# (that user may not be able to read this file). wine_functions names them.
wine_functions="wine_use wine_prepare wine_desktop wine_server_start wine_server_stop wine_say"

wine_say() { printf '[wine] %s\n' "$*" >&2; }

# Wine writes only into PREFIX and HOME (its XDG folders), never into the
# caller's home; no menu entries, no offer to install Mono or Gecko.
wine_use() {
  # Wine maps Windows file names to Unix ones through the locale's character
  # set: without a UTF-8 locale (a bare CI shell has none) a name such as
  # "Résumé.TXT" cannot be created at all.
  case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
    *) export LC_ALL=C.UTF-8 ;;
  esac
  export WINEPREFIX=$1 WINEARCH=win32 WINEDEBUG=${WINEDEBUG_OVERRIDE:--all}
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
  export HOME=$2 XDG_CONFIG_HOME=$2/config XDG_CACHE_HOME=$2/cache XDG_DATA_HOME=$2/data
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
}

# Creates the prefix when it is not ready yet. Programs started together
# (parallel build jobs, tests) wait on one lock beside the prefix while the
# first of them creates it; once it is ready, Wine's own server lock orders
# them. Dialogs use "MS Shell Dlg", which Wine serves with its own Tahoma.
wine_prepare() {
  local ready=$WINEPREFIX/.qn-ready
  [ -f "$ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock -w 300 9 || { wine_say "timed out waiting for $WINEPREFIX.lock"; exit 1; }
    [ -f "$ready" ] && exit 0
    wine_say "creating the Wine prefix $WINEPREFIX"
    timeout 180 wineboot -i </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
    [ -f "$WINEPREFIX/system.reg" ] || { wine_say "wineboot did not create $WINEPREFIX"; exit 1; }
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    touch "$ready"
  ) 9>"$WINEPREFIX.lock"
}

# A virtual desktop gives windows their captions and lets them be maximized
# where there is no window manager (Xvfb); on a real display the window
# manager does that. It takes effect with the next Wine session.
wine_desktop() {
  local key='HKCU\Software\Wine\Explorer'
  if [ "$1" = on ]; then
    timeout 60 wine reg add "$key" /v Desktop /d Default /f </dev/null >/dev/null 2>&1 &&
      timeout 60 wine reg add "$key\\Desktops" /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
  else
    timeout 60 wine reg delete "$key" /v Desktop /f </dev/null >/dev/null 2>&1 || true
  fi
}

# One wineserver for a series of runs: each program then starts in
# milliseconds. wineserver returns once it listens (it detaches itself); it
# refuses to start when a server of the prefix runs already, and the runs
# then use that one. The session's first program starts Wine's own system
# processes, which live as long as the server: a no-op program starts them
# here. Every pipe goes to /dev/null, or the server and those processes
# would hold the caller's (CTest's) pipes open and it would wait for them.
wine_server_start() {
  wine_prepare || return 1
  timeout 30 wineserver -p </dev/null >/dev/null 2>&1 || true
  timeout 60 wine cmd /c exit 0 </dev/null >/dev/null 2>&1 && return 0
  wine_say "no wineserver for $WINEPREFIX"; return 1
}

# Ends every process of this prefix (only this one) and its server.
wine_server_stop() {
  timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true
}

# Starts Xvfb on the first free display from FIRST to LAST and exports
# DISPLAY; STATE/xvfb.pid and STATE/display record it for xvfb_stop and for
# later steps. A display another server takes first is passed over.
xvfb_start() {
  local state=$1 n pid
  mkdir -p "$state"
  for n in $(seq "$2" "$3"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    setsid Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      echo "$pid" >"$state/xvfb.pid"; echo ":$n" >"$state/display"
      export DISPLAY=:$n
      wine_say "Xvfb on :$n (pid $pid)"; return 0
    fi
    kill "$pid" 2>/dev/null || true
  done
  wine_say "no free X display from :$2 to :$3"; return 1
}

xvfb_stop() {
  local state=$1 pid
  [ -f "$state/xvfb.pid" ] || return 0
  pid=$(cat "$state/xvfb.pid")
  if kill -0 "$pid" 2>/dev/null && grep -q Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$state/xvfb.pid" "$state/display"
}
