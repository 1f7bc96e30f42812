#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs an example and compares what it prints with the output it is known to
# give; the C and the Python form of an example share one expected output.
#   check-output.sh EXPECTED PROGRAM [ARGS...]
set -euo pipefail
expected=$1; shift
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
status=0
"$@" > "$actual" || status=$?
if ! diff -u "$expected" "$actual"; then
  echo "FAIL: $(basename "$1") printed something else than $(basename "$expected")"
  exit 1
fi
# Every example here succeeds on its data; a refusal it shows is part of
# its output, not its exit status.
[ "$status" -eq 0 ] || { echo "FAIL: $(basename "$1") exited with $status"; exit 1; }
echo "$(basename "$1"): as expected"
