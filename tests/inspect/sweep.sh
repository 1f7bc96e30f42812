#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs tavhls-inspect over every file of the given kind in a directory: each
# run must end with status 0 or 1 (accepted or refused, never a crash and
# never a read error), and each --json run must print one JSON document.
#   sweep.sh TOOL JSON_CHECK DIR PATTERN
# A missing DIR skips the test (status 77): the field playlists are kept
# beside the project, not inside it.
# With DIR "generated", the files are made here: a very long line, a live
# playlist of many segments near the largest sequence numbers, and a
# low-latency one of many parts, date ranges and keys.
set -uo pipefail
tool=$1 json_check=$2 dir=$3 pattern=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$dir" = generated ]; then
  dir=$work/generated
  mkdir "$dir"
  {
    printf '#EXTM3U\n#EXTINF:4,'
    head -c 1048576 /dev/zero | tr '\0' x
    printf '\nhttp://example.com/'
    head -c 1048576 /dev/zero | tr '\0' y
    printf '.ts\n'
  } > "$dir/long-line.m3u8"
  {
    printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:9223372036854770000\n'
    for ((i = 0; i < 5000; i++)); do printf '#EXTINF:1.999,\ns%d.ts\n' "$i"; done
  } > "$dir/many-segments.m3u8"
  {
    printf '#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PART-INF:PART-TARGET=1.0\n'
    printf '#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0\n'
    printf '#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00.000Z\n'
    printf '#EXT-X-KEY:METHOD=SAMPLE-AES,URI="skd://k",KEYFORMAT="com.apple.streamingkeydelivery"\n'
    printf '#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI="data:text/plain;base64,AA==",KEYFORMAT="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"\n'
    for ((i = 0; i < 2000; i++)); do
      ((i % 100 == 0)) && printf '#EXT-X-DATERANGE:ID="d%d",START-DATE="2026-01-01T00:00:00.000Z",SCTE35-OUT=0xFC30\n' "$i"
      for ((p = 0; p < 4; p++)); do printf '#EXT-X-PART:DURATION=1.0,URI="s%d.%d.mp4"\n' "$i" "$p"; done
      printf '#EXT-X-CUE-OUT-CONT:%d\n#EXTINF:4.0,\ns%d.mp4\n' "$i" "$i"
    done
    printf '#EXT-X-PART:DURATION=1.0,URI="s2000.0.mp4"\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI="s2000.1.mp4"\n'
  } > "$dir/many-parts.m3u8"
elif [ ! -d "$dir" ]; then
  echo "skipped: $dir does not exist"
  exit 77
fi

failed=0 count=0
for file in "$dir"/$pattern; do
  [ -f "$file" ] || continue
  count=$((count + 1))
  # Without a base URI only absolute URIs resolve; with one, relative
  # playlists are read to the end as well.
  for base in "" "http://media.example.com/path/index.m3u8"; do
    opts=()
    [ -n "$base" ] && opts=(--base-uri "$base")
    "$tool" --json "${opts[@]}" "$file" > "$work/out" 2> "$work/err"
    status=$?
    if [ "$status" -gt 1 ]; then
      echo "FAIL: $file ${opts[*]}: --json exit status $status"
      cat "$work/err"
      failed=1
    elif ! "$json_check" < "$work/out"; then
      echo "FAIL: $file ${opts[*]}: --json output is not a JSON document"
      failed=1
    fi
    "$tool" --all "${opts[@]}" "$file" > /dev/null 2> "$work/err"
    status=$?
    if [ "$status" -gt 1 ]; then
      echo "FAIL: $file ${opts[*]}: human output exit status $status"
      cat "$work/err"
      failed=1
    fi
  done
done
if [ "$count" -eq 0 ]; then
  echo "FAIL: no $pattern files in $dir"
  exit 1
fi
echo "$count files, each exited 0 or 1 with a JSON document"
exit $failed
