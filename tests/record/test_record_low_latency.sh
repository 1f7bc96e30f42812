#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# A low-latency live stream: the test's origin (ll-origin.py) publishes, in
# real time, parts that ffmpeg made as fMP4 fragments, holds blocking
# reloads and hinted parts until they exist, and offers delta updates.
# tavhls-record --low-latency follows it by its parts to its end: each part
# from where it started once and in order, none lost, no whole segment
# fetched, the hinted parts asked for before they were listed; and the
# recording decodes to exactly the frames of the initialisation section and
# those fragments, concatenated in order.
. "$(dirname "$0")/record-common.sh"
hls_require_aiohttp

hls_make_fragments "$work/fragments" 16 || { fail "ffmpeg could not make the fragments"; finish; }
hls_ll_origin_start "$work" "$work/fragments" --starting 12 || exit 1

out=$work/ll.mp4
if ! timeout 90 "$TAVHLS_RECORD" --quiet --low-latency -o "$out" --events "$out.events" \
    "$HLS_LL_BASE/live.m3u8"; then
  fail "tavhls-record --low-latency failed"
  cat "$out.events"
  finish
fi
stats=$(python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1] + "/stats", timeout=10).read().decode())' "$HLS_LL_BASE")

mapfile -t parts < <(python3 - "$out.events" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    event = json.loads(line)
    if event["event"] == "part":
        print(event["sequence"], event["part"])
    elif event["event"] in ("segment", "lost"):
        print(event["event"], event.get("sequence"))
PY
)
[ ${#parts[@]} -ge 12 ] || fail "only ${#parts[@]} parts recorded"
# Every reload taken (delta updates merged), every part fetched at the first try.
if grep -q '"event":"fault"' "$out.events"; then
  fail "faults: $(grep '"event":"fault"' "$out.events" | head -n 3)"
fi
for ((i = 1; i < ${#parts[@]}; i++)); do
  read -r msn part <<< "${parts[i - 1]}"
  read -r next_msn next_part <<< "${parts[i]}"
  if [ "$msn" = segment ] || [ "$msn" = lost ] || [ "$next_msn" = segment ] || [ "$next_msn" = lost ]; then
    fail "not a part: ${parts[i - 1]} / ${parts[i]}"
  elif ! { [ "$next_msn" = "$msn" ] && [ "$next_part" = $((part + 1)) ]; } &&
       ! { [ "$next_msn" = $((msn + 1)) ] && [ "$next_part" = 0 ] && [ "$part" = 3 ]; }; then
    fail "part $next_msn.$next_part after $msn.$part"
  fi
done
echo "the origin saw: $(python3 -c 'import json, sys; s = json.loads(sys.argv[1]); s.pop("parts_asked"); print(s)' "$stats")"
python3 - "$stats" <<'PY' || fail "the origin saw: $stats"
import json, sys
stats = json.loads(sys.argv[1])
assert stats["segments"] == 0, "whole segments fetched"
assert stats["blocking"] > 0, "no blocking reload"
assert stats["parts_held"] > 0, "no hinted part asked for before it existed"
assert stats["bad_requests"] == 0, "requests the origin refused"
assert len(stats["parts_asked"]) == len(set(map(tuple, stats["parts_asked"]))), "a part asked for twice"
PY

{
  cat "$work/fragments/init.mp4"
  for entry in "${parts[@]}"; do
    read -r msn part <<< "$entry"
    cat "$work/fragments/p$((msn * 4 + part)).m4s"
  done
} > "$work/reference.mp4"
cmp -s "$work/reference.mp4" "$out" || fail "the recording is not the section and the fragments of its parts"
same_frames "low latency, ${#parts[@]} parts" "$work/reference.mp4" "$out" v
finish
