#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# On-demand streams made by ffmpeg and served by nginx, recorded whole: each
# recording decodes to exactly the video and audio frames that ffmpeg's own
# HLS reader gets from the same URL.  Cases: MPEG-TS, fMP4, AES-128 with an
# explicit IV and with the IV from the sequence number, a single file read
# by byte ranges, and a playlist reached through a redirect (its relative
# URIs resolve against the URL after it).
. "$(dirname "$0")/record-common.sh"

root=$work/root
mkdir -p "$root/aes"
hls_nginx_start "$work" "$root" || exit 1

head -c 16 /dev/urandom > "$root/aes/enc.key"
printf '%s\n%s\n%s\n' "$HLS_BASE/aes/enc.key" "$root/aes/enc.key" 0123456789abcdef0123456789abcdef \
  > "$work/iv.keyinfo"
printf '%s\n%s\n' "$HLS_BASE/aes/enc.key" "$root/aes/enc.key" > "$work/sequence.keyinfo"

# name | directory/playlist under the root | ffmpeg options
cases=(
  "mpeg-ts|ts/index|"
  "fmp4|fmp4/index|-hls_segment_type fmp4"
  "aes-128 explicit iv|aes/iv|-hls_key_info_file $work/iv.keyinfo"
  "aes-128 iv from sequence|aes/seq|-hls_key_info_file $work/sequence.keyinfo"
  "byte ranges of one file|single/index|-hls_flags single_file"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name path options <<< "$entry"
  # shellcheck disable=SC2086
  hls_make_vod "$root/$(dirname "$path")" "$(basename "$path")" 4 $options ||
    { fail "$name: ffmpeg could not make the stream"; continue; }
  url=$HLS_BASE/$path.m3u8
  out=$work/$(basename "$path")-$(dirname "$path" | tr / -).rec
  if ! timeout 60 "$TAVHLS_RECORD" --quiet -o "$out" --events "$out.events" "$url"; then
    fail "$name: tavhls-record failed"
    continue
  fi
  same_frames "$name" "$url" "$out"
  if grep -q '"event":"lost"' "$out.events"; then
    fail "$name: segments reported lost"
  fi
  if grep -q '"encrypted":true' "$out.events"; then
    fail "$name: media handed on encrypted"
  fi
done

# The fMP4 recording starts with its initialisation section, once.
sections=$(grep -c '"event":"init-section"' "$work/index-fmp4.rec.events")
[ "$sections" = 1 ] || fail "fmp4: $sections initialisation sections, not 1"
# The byte ranges were asked as ranges: nginx logs 206 answers.
grep -q '"GET /single/index.ts HTTP/[0-9.]*" 206 ' "$work/nginx/logs/access.log" ||
  fail "byte ranges: no 206 answer in the server's log"

# Through a redirect: the segments are found relative to the final URL.
if timeout 60 "$TAVHLS_RECORD" --quiet -o "$work/moved.rec" "$HLS_BASE/moved/ts/index.m3u8"; then
  same_frames "redirect" "$HLS_BASE/ts/index.m3u8" "$work/moved.rec"
else
  fail "redirect: tavhls-record failed"
fi
finish
