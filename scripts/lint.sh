#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Static analysis of the project's own code: the SPDX line of every source
# file (scripts/check-spdx.sh), clang-tidy (checks in .clang-tidy, each
# family with its reason) and cppcheck, both driven by the compile commands
# of a plain build.  Exits non-zero on any finding.
#
#   scripts/lint.sh [BUILD_DIR]     (default build-lint; configured if needed)
#
# Checked: the library (ext/hls, platform), the inspector (tools), the fuzz
# targets and the concurrency test.  The other tests are left out: they are written for
# GoogleTest's macros, which trip several checks by design.
#
# cppcheck runs the warning, performance and portability classes with GLib's
# library knowledge (--library=gtk: allocation and release pairs, functions
# that never return), plus the few GLib macros it does not know
# (scripts/cppcheck-tavhls.cfg).  The style class is left out: it reports the
# casts inside g_new0 and similar GLib macros.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-lint}

tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
run_tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$tidy" ] || ! command -v cppcheck >/dev/null; then
  echo "lint: clang-tidy and cppcheck are needed (make deps-ci installs them)" >&2
  exit 1
fi

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
# Generated sources must exist before the analysis reads the commands.
cmake --build "$build" >/dev/null

jobs=$(nproc 2>/dev/null || echo 2)
status=0

echo "== SPDX lines"
bash scripts/check-spdx.sh "$root" || status=1

echo "== clang-tidy ($("$tidy" --version | grep -o 'version [0-9.]*'))"
pattern="$root/(ext/hls|ext/hls-client|platform|tools|fuzz)/.*\.cpp$|$root/tests/unit/(.*/)?test_concurrency\.cpp$"
if [ -n "$run_tidy" ]; then
  if ! "$run_tidy" -clang-tidy-binary "$tidy" -p "$build" -quiet -j "$jobs" "$pattern" \
      >"$build/clang-tidy.log" 2>&1; then
    status=1
  fi
else
  files=$(grep -oE '"file": "[^"]*"' "$build/compile_commands.json" | cut -d'"' -f4 |
    grep -E "$pattern" | sort -u)
  # shellcheck disable=SC2086
  if ! "$tidy" -p "$build" --quiet $files >"$build/clang-tidy.log" 2>&1; then
    status=1
  fi
fi
if grep -qE '(warning|error):' "$build/clang-tidy.log"; then
  grep -E -A3 '(warning|error):' "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g'
  status=1
fi
[ "$status" -eq 0 ] && echo "clang-tidy: clean"

echo "== cppcheck ($(cppcheck --version))"
if ! cppcheck --project="$build/compile_commands.json" \
    --enable=warning,performance,portability --std=c++20 \
    --library=gtk --library=googletest --library=scripts/cppcheck-tavhls.cfg \
    --inline-suppr --suppress=missingIncludeSystem --error-exitcode=1 --quiet \
    --file-filter='ext/hls/*' --file-filter='ext/hls-client/*' --file-filter='platform/*' --file-filter='tools/*' --file-filter='fuzz/*' \
    --file-filter='tests/unit/*test_concurrency.cpp' \
    -j "$jobs" 2>"$build/cppcheck.log"; then
  status=1
fi
if [ -s "$build/cppcheck.log" ]; then
  cat "$build/cppcheck.log"
  status=1
else
  echo "cppcheck: clean"
fi

exit "$status"
