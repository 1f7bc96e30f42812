#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# ffmpeg's single-file live mode: byte ranges of one growing file, the
# window sliding while EXT-X-MEDIA-SEQUENCE stays 0, so that each number
# names another byte range from one reload to the next.  The monitor names
# that rule (a number keeps its segment), in its line and in JSON, and
# exits 1.
. "$(dirname "$0")/monitor-common.sh"
hls_require nginx

root=$work/root
mkdir -p "$root"
hls_nginx_start "$work" "$root" || exit 1
hls_live_start "$root/live" 60 index.m3u8 -hls_flags single_file+delete_segments || exit 1

if monitor_run single-file 1 --duration 12 "$HLS_BASE/live/index.m3u8"; then
  grep -q 'MUST §6.2.1 time.segment-changed: ' "$work/single-file.out" ||
    { fail "the moving byte ranges are not named:"; cat "$work/single-file.out"; }
fi
if monitor_run single-file-json 1 --json --duration 8 "$HLS_BASE/live/index.m3u8"; then
  json_findings "$work/single-file-json.out" > "$work/single-file-json.rules"
  grep -qx 'time.segment-changed 6.2.1 must' "$work/single-file-json.rules" ||
    { fail "JSON: the moving byte ranges are not named:"; cat "$work/single-file-json.out"; }
fi
finish
