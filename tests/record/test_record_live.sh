#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# A live stream: ffmpeg writes it in real time (-re) into nginx's root with a
# sliding window (delete_segments), and the recorder follows it for 12 s of
# media.  The recording holds each segment from where it started once, in
# order, none lost: it decodes to exactly the frames of the stream's own
# segment files of those numbers, concatenated in order.
. "$(dirname "$0")/record-common.sh"

root=$work/root
mkdir -p "$root/live"
hls_nginx_start "$work" "$root" || exit 1

# Segments leave the playlist after 4 and the disk soon after; a watcher
# keeps a hard link to each (whole: written under a temporary name, then
# renamed), so that the test can read them when the recording is done.
mkdir -p "$work/archive"
(while :; do ln "$root"/live/segment*.ts "$work/archive/" 2> /dev/null; sleep 0.1; done) &
HLS_PIDS+=($!)
timeout 90 ffmpeg -nostdin -hide_banner -loglevel error -y -re \
  -f lavfi -i "testsrc=size=160x120:rate=25:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
  -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k \
  -f hls -hls_time 1 -hls_list_size 4 -hls_flags delete_segments+temp_file \
  -hls_segment_filename "$root/live/segment%d.ts" "$root/live/index.m3u8" &
HLS_PIDS+=($!)
for _ in $(seq 1 200); do
  [ -f "$root/live/index.m3u8" ] && [ "$(grep -c '^segment' "$root/live/index.m3u8")" -ge 3 ] && break
  sleep 0.1
done
[ -f "$root/live/index.m3u8" ] || { fail "ffmpeg wrote no live playlist"; finish; }

out=$work/live.rec
if ! timeout 60 "$TAVHLS_RECORD" --quiet --duration 12 -o "$out" --events "$out.events" \
    "$HLS_BASE/live/index.m3u8"; then
  fail "tavhls-record failed on the live stream"
  cat "$out.events"
  finish
fi

# The numbers recorded: consecutive, each once, none lost.
mapfile -t numbers < <(python3 - "$out.events" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    event = json.loads(line)
    if event["event"] == "segment":
        print(event["sequence"])
    elif event["event"] == "lost":
        print("lost", event["sequence"])
PY
)
[ ${#numbers[@]} -ge 12 ] || fail "only ${#numbers[@]} segments recorded for 12 s"
for ((i = 1; i < ${#numbers[@]}; i++)); do
  if [ "${numbers[i]}" != "$((numbers[i - 1] + 1))" ]; then
    fail "segment ${numbers[i]} after ${numbers[i - 1]}"
  fi
done
# The window slid while the recorder followed it: the first segment
# recorded has left the playlist since.
first_listed=$(sed -n 's/^#EXT-X-MEDIA-SEQUENCE://p' "$root/live/index.m3u8")
[ "$first_listed" -gt "${numbers[0]}" ] ||
  fail "the window did not slide past segment ${numbers[0]} (it starts at $first_listed)"

# The stream's own segments of those numbers, in order, against the recording.
for n in "${numbers[@]}"; do cat "$work/archive/segment$n.ts"; done > "$work/reference.ts"
same_frames "live, segments ${numbers[0]} to ${numbers[-1]}" "$work/reference.ts" "$out"
finish
