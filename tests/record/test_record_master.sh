#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Master playlists made by ffmpeg (-var_stream_map): the variant the policy
# names is the one recorded, frame for frame as ffmpeg reads that variant's
# own playlist.  Two variants with their audio muxed in; then two video
# variants beside an audio rendition of their group, of which the recorder
# takes the video, and with --audio the audio rendition too.
. "$(dirname "$0")/record-common.sh"

root=$work/root
mkdir -p "$root"
hls_nginx_start "$work" "$root" || exit 1

make_master() {
  local dir=$1 map=$2
  shift 2
  mkdir -p "$dir"
  timeout 120 ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc=size=160x120:rate=25:duration=4" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" \
    "$@" -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k \
    -b:v:0 300k -b:v:1 100k -filter:v:1 scale=80:60 \
    -f hls -hls_time 1 -hls_playlist_type vod -master_pl_name master.m3u8 \
    -var_stream_map "$map" "$dir/stream_%v/index.m3u8"
}

make_master "$root/muxed" "v:0,a:0 v:1,a:1" -map 0:v -map 1:a -map 0:v -map 1:a ||
  fail "ffmpeg could not make the muxed master playlist"
# The variants by bandwidth: stream_0 is the 300 kb/s one, stream_1 the 100 kb/s one.
# policy | stream recorded
cases=(
  "highest|stream_0"
  "lowest|stream_1"
  "200000|stream_1"
  "5000000|stream_0"
  "1|stream_1"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r policy expected <<< "$entry"
  out=$work/muxed-$policy.rec
  if ! timeout 60 "$TAVHLS_RECORD" --quiet --variant "$policy" -o "$out" --events "$out.events" \
      "$HLS_BASE/muxed/master.m3u8"; then
    fail "muxed --variant $policy: tavhls-record failed"
    continue
  fi
  grep -q "\"uri\":\"$HLS_BASE/muxed/$expected/" "$out.events" ||
    fail "muxed --variant $policy: $expected was not the variant recorded"
  same_frames "muxed --variant $policy" "$HLS_BASE/muxed/$expected/index.m3u8" "$out"
done

make_master "$root/group" "a:0,agroup:aud v:0,agroup:aud v:1,agroup:aud" \
  -map 1:a -map 0:v -map 0:v ||
  fail "ffmpeg could not make the master playlist with an audio group"
grep -q 'TYPE=AUDIO' "$root/group/master.m3u8" || fail "group: ffmpeg wrote no audio rendition"
for entry in "highest|stream_1" "lowest|stream_2"; do
  IFS='|' read -r policy expected <<< "$entry"
  out=$work/group-$policy.rec
  if ! timeout 60 "$TAVHLS_RECORD" --quiet --variant "$policy" -o "$out" --events "$out.events" \
      "$HLS_BASE/group/master.m3u8"; then
    fail "group --variant $policy: tavhls-record failed"
    continue
  fi
  grep -q "\"uri\":\"$HLS_BASE/group/$expected/" "$out.events" ||
    fail "group --variant $policy: $expected was not the variant recorded"
  same_frames "group --variant $policy" "$HLS_BASE/group/$expected/index.m3u8" "$out" v
done

# The audio rendition beside the video, by its NAME: each track frame for
# frame as ffmpeg reads its own playlist.
out=$work/group-audio
if timeout 60 "$TAVHLS_RECORD" --quiet --audio audio_0 --audio-output "$out.audio" -o "$out.video" \
    --events "$out.events" "$HLS_BASE/group/master.m3u8"; then
  same_frames "group with --audio: video" "$HLS_BASE/group/stream_1/index.m3u8" "$out.video" v
  same_frames "group with --audio: audio" "$HLS_BASE/group/stream_0/index.m3u8" "$out.audio" a
  grep -q '"track":"audio"' "$out.events" || fail "group with --audio: no audio events"
else
  fail "group with --audio: tavhls-record failed"
fi
# A rendition the group lacks fails the recording.
timeout 60 "$TAVHLS_RECORD" --quiet --audio klingon --audio-output "$work/none.audio" \
  -o "$work/none.video" "$HLS_BASE/group/master.m3u8" 2> "$work/none.err"
status=$?
[ "$status" = 1 ] || fail "--audio klingon: exit $status, not 1"
grep -q 'no audio rendition "klingon"' "$work/none.err" || fail "--audio klingon: $(cat "$work/none.err")"
finish
