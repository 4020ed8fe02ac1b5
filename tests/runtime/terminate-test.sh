#!/usr/bin/env bash
# The updater's report of an uncaught exception (runtime/terminate.cpp): the
# runtime's lines, the program ended by abort, and the runtime's own handler
# with its name decoder left out of the link; an exception of the C++
# library's own (runtime/throw.cpp) keeps the library's text.
#   terminate-test.sh WINE_RUN PROBE.EXE NM
set -uo pipefail
wine_run=$1 probe=$2 nm=$3
fail() { echo "FAILED: $*"; exit 1; }

err=$("$wine_run" "$probe" 2>&1 >/dev/null | tr -d '\r'); rc=$?
[ "$rc" -ne 0 ] || fail "the probe ended with 0"
grep -qxF "terminate called after throwing an instance of 'St13runtime_error'" <<<"$err" ||
  fail "no line naming the exception's type in: $err"
grep -qxF "  what():  the probe's own failure" <<<"$err" || fail "no what() line in: $err"

err=$("$wine_run" "$probe" none 2>&1 >/dev/null | tr -d '\r'); rc=$?
[ "$rc" -ne 0 ] || fail "the probe without an exception ended with 0"
grep -qxF "terminate called without an active exception" <<<"$err" || fail "without an exception: $err"

err=$("$wine_run" "$probe" library 2>&1 >/dev/null | tr -d '\r'); rc=$?
[ "$rc" -ne 0 ] || fail "the probe with the library's exception ended with 0"
grep -qF "  what():  vector::_M_range_check" <<<"$err" || fail "the library's text is not reported: $err"

! "$nm" "$probe" | grep -q __cxa_demangle || fail "the runtime's name decoder is linked in"
echo "terminate test passed"
