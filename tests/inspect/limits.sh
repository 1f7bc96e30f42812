#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The size limit: a text over 256 MiB is not read, whether it comes from a
# file (refused by its size, before any byte is read) or through a pipe
# (refused once the limit is passed); either is a read error, status 2.
set -uo pipefail
tool=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

expect() {
  local what=$1 want_status=$2 want_message=$3 status=$4
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL: $what: exit status $status, expected $want_status"
    failed=1
  fi
  if ! grep -qxF "$want_message" "$work/err"; then
    echo "FAIL: $what: expected the message '$want_message', got:"
    cat "$work/err"
    failed=1
  fi
}

# Sparse: no disk space is used.
truncate -s $(((256 << 20) + 1)) "$work/huge.m3u8"
(cd "$work" && "$tool" huge.m3u8 > /dev/null 2> "$work/err")
expect "huge file" 2 "tavhls-inspect: huge.m3u8: larger than 256 MiB, not read" $?

{ printf '#EXTM3U\n'; head -c $((256 << 20)) /dev/zero; } | "$tool" - > /dev/null 2> "$work/err"
expect "huge standard input" 2 "tavhls-inspect: standard input: larger than 256 MiB, not read" $?

exit $failed
