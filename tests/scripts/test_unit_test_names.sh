#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Every parameterised GoogleTest case is named by its parameters (a name
# generator in its INSTANTIATE_TEST_SUITE_P), not by its index: ctest lists
# the names, and an index names nothing.
set -euo pipefail
: "${BUILD_DIR:?}"
status=0
count=0
for program in "$BUILD_DIR"/tests/unit_test_*; do
  [ -x "$program" ] || continue
  count=$((count + 1))
  # Parameterised cases are listed as "  NAME  # GetParam() = VALUE".
  unnamed=$(TAV_STATE_IGNORE_ELEMENTS=1 "$program" --gtest_list_tests |
    grep -E '^  [0-9]+  # GetParam\(\)' || true)
  if [ -n "$unnamed" ]; then
    echo "FAIL: $(basename "$program") has parameterised cases named by their index:"
    echo "$unnamed" | head -n 3
    status=1
  fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no unit test programs in $BUILD_DIR/tests"; exit 1; }
[ "$status" -eq 0 ] && echo "the parameterised cases of $count unit test programs are named"
exit "$status"
