#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Memcheck over one whole run of the suite, every case in one process
# (CK_FORK=no): the run must pass, with no memory error and nothing
# definitely or indirectly lost.  Still-reachable blocks are GLib's and the
# framework's one-time allocations and are not counted.
set -uo pipefail

suite=${HLSDEMUX_M3U8:-}
if [ -z "$suite" ] || [ ! -x "$suite" ]; then
  echo "FAIL: HLSDEMUX_M3U8 does not name the suite binary ('$suite')"
  exit 1
fi
# shellcheck source=SCRIPTDIR/valgrind-preamble.sh
. "$(dirname "$0")/valgrind-preamble.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/memcheck.log

# 99 tells memcheck's verdict apart from the suite's own exit status.
memcheck() {
  out=$(env -u CK_RUN_CASE -u CK_RUN_SUITE -u CK_INCLUDE_TAGS -u CK_EXCLUDE_TAGS \
    CK_FORK=no CK_VERBOSITY=normal TAV_STATE_IGNORE_ELEMENTS="${TAV_STATE_IGNORE_ELEMENTS-1}" \
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --num-callers=30 --log-file="$log" "$1" 2>&1)
  rc=$?
}

memcheck "$suite"
# Some compilers write debug information this valgrind cannot read, and it
# gives up on the binary; without it the reports only lose their lines.
if grep -q 'debuginfo reader' "$log"; then
  echo "valgrind cannot read the debug information; running a copy without it"
  objcopy --strip-debug "$suite" "$work/hlsdemux_m3u8" && memcheck "$work/hlsdemux_m3u8"
fi
printf '%s\n' "$out"

if [ "$rc" -eq 99 ]; then
  echo "FAIL: memcheck found errors or leaks:"
  cat "$log"
  exit 1
fi
if [ "$rc" -ne 0 ] || ! grep -q '^100%: Checks: 26, Failures: 0, Errors: 0$' <<<"$out"; then
  echo "FAIL: the suite did not pass under valgrind (exit $rc)"
  cat "$log"
  exit 1
fi
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost' "$log"
