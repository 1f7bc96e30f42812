#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Memcheck over every unit test program and over the replay of the fuzz
# inputs: each must pass, with no memory error and nothing definitely or
# indirectly lost.  Still-reachable blocks are GLib's one-time allocations
# and are not counted.  (The suite has its own memcheck test.)
#
# Programs run in parallel, one valgrind each.  The concurrency test runs
# fewer rounds here: memcheck runs one thread at a time, and the point is the
# memory, not the interleavings (the ThreadSanitizer build covers those).
set -uo pipefail

build=${BUILD_DIR:-}
source=${SOURCE_DIR:-}
if [ -z "$build" ] || [ ! -d "$build/tests" ]; then
  echo "FAIL: BUILD_DIR does not name a build directory ('$build')"
  exit 1
fi
# shellcheck source=SCRIPTDIR/valgrind-preamble.sh
. "$(dirname "$0")/valgrind-preamble.sh"

supp=$(dirname "$0")/valgrind-gtest.supp
export supp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per program: the program, then its arguments.
jobs=$work/jobs
: >"$jobs"
for exe in "$build"/tests/unit_test_*; do
  [ -x "$exe" ] && [ -f "$exe" ] && echo "$exe" >>"$jobs"
done
for exe in "$build"/fuzz/replay_fuzz_*; do
  [ -x "$exe" ] || continue
  target=${exe##*/replay_}
  echo "$exe $source/fuzz/corpus/$target $source/fuzz/regressions/$target" >>"$jobs"
done
if [ ! -s "$jobs" ]; then
  echo "FAIL: no unit test program found in $build/tests"
  exit 1
fi

# 99 tells memcheck's verdict apart from the program's own exit status.
# shellcheck disable=SC2317  # called through xargs
run_one() {
  local work=$1; shift
  local name=${1##*/}
  local log=$work/$name.log
  G_SLICE=always-malloc G_DEBUG=gc-friendly TAVHLS_STRESS_ROUNDS=150 \
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --num-callers=30 --suppressions="$supp" --log-file="$log" "$@" >"$work/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "ok    $name: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log" | head -1)"
  else
    echo "FAIL  $name (exit $rc)"
    if [ "$rc" -eq 99 ]; then
      echo "---- memcheck report of $name"
      cat "$log"
    else
      echo "---- output of $name"
      tail -50 "$work/$name.out"
    fi
    return 1
  fi
}
export -f run_one

parallel=$(nproc 2>/dev/null || echo 2)
# shellcheck disable=SC2016  # expanded by the inner shell
if xargs -P "$parallel" -L 1 bash -c 'run_one "$0" "$@"' "$work" <"$jobs"; then
  echo "memcheck: every program passed clean"
  exit 0
fi
echo "FAIL: memcheck found errors or leaks, or a program failed under it"
exit 1
