#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# No false alarm: nginx serving a live MPEG-TS stream that ffmpeg writes in
# real time with a sliding window (delete_segments), as a multivariant
# playlist of two video variants and an audio rendition.  30 s of
# monitoring every media playlist of it: exit 0, no finding at all, and a
# summary that counts the reloads and new segments of each playlist.
. "$(dirname "$0")/monitor-common.sh"
hls_require nginx

root=$work/root
mkdir -p "$root"
hls_nginx_start "$work" "$root" || exit 1
hls_live_start "$root/live" 90 'stream_%v.m3u8' -map 0:v -map 0:v -map 1:a -b:v:0 300k -b:v:1 100k \
  -var_stream_map "v:0,agroup:aud v:1,agroup:aud a:0,agroup:aud" -master_pl_name master.m3u8 \
  -hls_flags delete_segments+temp_file || exit 1

if monitor_run clean 0 --duration 30 "$HLS_BASE/live/master.m3u8"; then
  grep -q '^no findings$' "$work/clean.out" || { fail "findings on a clean server:"; cat "$work/clean.out"; }
  # Each media playlist followed: reloaded and seen growing (a segment
  # every 2 s, 4 listed at the start).
  for n in 0 1 2; do
    row=$(grep "/live/stream_$n.m3u8\$" "$work/clean.out")
    read -r role reloads blocking segments _ <<< "$row"
    if [ -z "$row" ] || [ "$role" != variant ] || [ "$reloads" -lt 8 ] || [ "$segments" -lt 14 ]; then
      fail "stream_$n.m3u8: not followed: '$row'"
    fi
  done
  grep -q "^master .*/live/master.m3u8\$" "$work/clean.out" || fail "no row of the master playlist"
fi

# The JSON lines of the same server: none.
if monitor_run json 0 --json --duration 5 "$HLS_BASE/live/master.m3u8"; then
  [ ! -s "$work/json.out" ] || { fail "JSON findings on a clean server:"; cat "$work/json.out"; }
fi
finish
