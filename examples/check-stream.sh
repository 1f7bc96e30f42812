#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs an example that records a stream against a real nginx (the harness of
# tests/client/servers/): ffmpeg makes a short on-demand stream of fMP4
# segments, served at a free port of 127.0.0.1 directly and through a
# master playlist, and for each the example must print what the served
# files say (sizes of the section and the segments, the playlist's
# durations) and write the section and the segments, in order, to its
# output.  Missing nginx or ffmpeg: skipped (77), or failed under CI=true.
#   check-stream.sh PROGRAM [ARGS...]     (run as PROGRAM ARGS... URL OUTPUT)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/client/servers/hls-server.sh"
hls_require nginx ffmpeg
work=$(mktemp -d)
hls_cleanup_on_exit "$work"
root=$work/root
hls_make_vod "$root/vod" index 3 -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 ||
  { echo "FAIL: ffmpeg made no stream"; exit 1; }
printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000\nvod/index.m3u8\n' > "$root/master.m3u8"
hls_nginx_start "$work" "$root" || exit 1

# What the files say: the section, each segment with its EXTINF, the total.
awk -v dir="$root/vod" '
  function size(name,   command, n) {
    command = "stat -c %s \"" dir "/" name "\""
    command | getline n; close(command); return n
  }
  /^#EXT-X-MAP:/ { match($0, /URI="[^"]*"/); name = substr($0, RSTART + 5, RLENGTH - 6)
                   n = size(name); total += n; printf "init-section: %d bytes\n", n; next }
  /^#EXT-X-MEDIA-SEQUENCE:/ { sub(/.*:/, ""); sequence = $0 + 0; next }
  /^#EXTINF:/ { sub(/^#EXTINF:/, ""); sub(/,.*/, ""); extinf = $0 + 0; next }
  /^#/ || /^$/ { next }
  { n = size($0); total += n; seconds += extinf; segments++
    printf "segment %d: %d bytes, %.3f s\n", sequence++, n, extinf }
  END { printf "recorded %d segments: %d bytes, %.3f s\n", segments, total, seconds }
' "$root/vod/index.m3u8" > "$work/expected.txt"
# The recording: the section, then the segments, byte for byte.
files=$(sed -n -e '/^#EXT-X-MAP:/{s/.*URI="\([^"]*\)".*/\1/p;d}' -e '/^[^#]/p' "$root/vod/index.m3u8")
(cd "$root/vod" && cat $files) > "$work/recording.expected"

for url in "$HLS_BASE/vod/index.m3u8" "$HLS_BASE/master.m3u8"; do
  rm -f "$work/recording.mp4"
  bash "$here/check-output.sh" "$work/expected.txt" "$@" "$url" "$work/recording.mp4" || exit 1
  cmp "$work/recording.expected" "$work/recording.mp4" ||
    { echo "FAIL: the recording of $url is not the section and the segments in order"; exit 1; }
  echo "$url: the recording is the served section and segments"
done
