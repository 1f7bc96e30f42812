#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The writer's round trip over every playlist of a directory: for each one
# the parser accepts, the text tavhls-inspect --write prints reads back to
# the same model (the two --json reports agree but for what a written text
# does not keep, see roundtrip-compare.cpp), and writing that text again
# gives it byte for byte.  Each playlist is read against each base URI, and
# written with URIs as stored and relative to that base.
#   roundtrip.sh TOOL COMPARE DIR PATTERN [BASE...]
# Without a BASE: the file's own file:// URI and an http one.  A missing DIR
# skips the test (status 77).
set -uo pipefail
tool=$1 compare=$2 dir=$3 pattern=$4
shift 4
bases=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -d "$dir" ]; then
  echo "skipped: $dir does not exist"
  exit 77
fi

failed=0 files=0 trips=0 refused=0
for file in "$dir"/$pattern; do
  [ -f "$file" ] || continue
  files=$((files + 1))
  file_bases=("${bases[@]}")
  [ ${#file_bases[@]} -eq 0 ] && file_bases=("file://$(realpath "$file")" "http://media.example.com/path/index.m3u8")
  for base in "${file_bases[@]}"; do
    "$tool" --json --base-uri "$base" "$file" > "$work/first.json" 2> /dev/null
    status=$?
    if [ "$status" -eq 1 ]; then
      refused=$((refused + 1))
      continue
    elif [ "$status" -ne 0 ]; then
      echo "FAIL: $file against $base: --json exit status $status"
      failed=1
      continue
    fi
    for relative in "" "$base"; do
      opts=(--base-uri "$base")
      [ -n "$relative" ] && opts+=(--relative-to "$relative")
      what="$file against $base${relative:+, relative to it}"
      trips=$((trips + 1))
      if ! "$tool" --write "${opts[@]}" "$file" > "$work/written.m3u8" 2> "$work/err"; then
        echo "FAIL: $what: not written"
        cat "$work/err"
        failed=1
        continue
      fi
      if ! "$tool" --json --base-uri "$base" "$work/written.m3u8" > "$work/second.json" 2> "$work/err"; then
        echo "FAIL: $what: the written text is refused"
        cat "$work/err"
        failed=1
        continue
      fi
      if ! "$compare" "$work/first.json" "$work/second.json"; then
        echo "FAIL: $what: the written text reads to another model"
        failed=1
        continue
      fi
      "$tool" --write "${opts[@]}" "$work/written.m3u8" > "$work/again.m3u8" 2> /dev/null
      if ! cmp -s "$work/written.m3u8" "$work/again.m3u8"; then
        echo "FAIL: $what: written again, the text changes"
        diff "$work/written.m3u8" "$work/again.m3u8" | head -20
        failed=1
      fi
    done
  done
done
if [ "$files" -eq 0 ]; then
  echo "FAIL: no $pattern files in $dir"
  exit 1
fi
echo "$files files, $trips round trips ($refused readings refused by the parser, nothing to write)"
exit $failed
