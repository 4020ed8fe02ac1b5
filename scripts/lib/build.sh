# Building for the scripts: every build goes through a preset of
# CMakePresets.json (host, win32, bench, fuzz, release, release-win32), so a
# script never invents its own build folder or flags. Sourced, never run.
#
#   qn_jobs [MOST]                 parallel jobs: the machine's cores, at most MOST
#   qn_build PRESET [TARGET ...]   configure and build one preset (every target
#                                  when none is named); QN_JOBS sets the jobs,
#                                  QN_CONFIGURE adds cache settings (-DNAME=VALUE ...)
#   qn_host_tool_setting           the setting that lets the win32 build use the
#                                  host build's patchtool instead of building one

qn_jobs() {
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ -n "${1:-}" ] && [ "$jobs" -gt "$1" ]; then jobs=$1; fi
  echo "$jobs"
}

qn_build() {
  local preset=$1; shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  # shellcheck disable=SC2086 # settings are separate words
  cmake --preset "$preset" ${QN_CONFIGURE:-} >/dev/null &&
    cmake --build --preset "$preset" -j"${QN_JOBS:-$(qn_jobs)}" "${targets[@]}"
}

qn_host_tool_setting() {
  local tool=$PWD/build/host/tools/patchtool/patchtool
  if [ -x "$tool" ]; then echo "-DQN_HOST_PATCHTOOL=$tool"; fi
}
