#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The recorder's command line and its answers to faults: usage errors exit
# 2; a stream that fails exits 1 with its reason, in the events too; a
# segment the server lacks is skipped, reported lost by number, and the
# rest recorded; --duration stops early; "-o -" writes to standard output.
. "$(dirname "$0")/record-common.sh"

root=$work/root
mkdir -p "$root"
hls_nginx_start "$work" "$root" || exit 1
hls_make_vod "$root/vod" index 4 || fail "ffmpeg could not make the stream"
cp -r "$root/vod" "$root/holed"
rm "$root/holed/index1.ts"

# arguments | exit status
usage_cases=(
  "|2"
  "$HLS_BASE/vod/index.m3u8 $HLS_BASE/vod/index.m3u8|2"
  "--variant fastest $HLS_BASE/vod/index.m3u8|2"
  "--variant 0 $HLS_BASE/vod/index.m3u8|2"
  "--duration -1 $HLS_BASE/vod/index.m3u8|2"
  "--duration 1x $HLS_BASE/vod/index.m3u8|2"
  "--retries many $HLS_BASE/vod/index.m3u8|2"
  "--stall-limit 1 $HLS_BASE/vod/index.m3u8|2"
  "--bogus $HLS_BASE/vod/index.m3u8|2"
  "--audio en $HLS_BASE/vod/index.m3u8|2"
  "--audio-output $work/a.aac $HLS_BASE/vod/index.m3u8|2"
  "--quiet=yes $HLS_BASE/vod/index.m3u8|2"
  "file:///etc/passwd|2"
  "-o $work/no/such/dir/out.ts $HLS_BASE/vod/index.m3u8|2"
  "--events $work/no/such/dir/events $HLS_BASE/vod/index.m3u8|2"
  "--help|0"
  "--version|0"
)
for entry in "${usage_cases[@]}"; do
  IFS='|' read -r args expected <<< "$entry"
  # shellcheck disable=SC2086
  timeout 30 "$TAVHLS_RECORD" $args > "$work/usage.out" 2> "$work/usage.err" < /dev/null
  status=$?
  if [ "$status" != "$expected" ]; then
    fail "tavhls-record $args: exit $status, not $expected"
  elif [ "$expected" = 2 ] && ! grep -q '^tavhls-record: ' "$work/usage.err"; then
    fail "tavhls-record $args: no message on standard error"
  else
    echo "ok: tavhls-record $args: exit $status"
  fi
done
grep -q -- '--variant' <(timeout 10 "$TAVHLS_RECORD" --help) || fail "--help does not list --variant"

# A failing origin: exit 1, the reason on standard error and in the events.
timeout 60 "$TAVHLS_RECORD" --quiet --retries 1 -o "$work/broken.ts" --events "$work/broken.events" \
  "$HLS_BASE/broken/index.m3u8" 2> "$work/broken.err"
status=$?
[ "$status" = 1 ] || fail "a failing origin: exit $status, not 1"
grep -q "HTTP 503" "$work/broken.err" || fail "a failing origin: no reason on standard error"
tail -n 1 "$work/broken.events" | grep -q '"status":"failed"' || fail "a failing origin: the events do not end failed"
grep -q '"event":"fault"' "$work/broken.events" || fail "a failing origin: its retry is not in the events"

# A playlist above the limit: refused, exit 1.
timeout 60 "$TAVHLS_RECORD" --quiet --playlist-limit 64 -o "$work/limit.ts" \
  "$HLS_BASE/vod/index.m3u8" 2> "$work/limit.err"
status=$?
[ "$status" = 1 ] || fail "--playlist-limit 64: exit $status, not 1"
grep -q "limit of 64 bytes" "$work/limit.err" || fail "--playlist-limit 64: the reason is not given"

# A segment the server lacks: lost by number, the others recorded.
if timeout 60 "$TAVHLS_RECORD" --quiet --retries 1 -o "$work/holed.ts" --events "$work/holed.events" \
    "$HLS_BASE/holed/index.m3u8"; then
  grep -q '"event":"lost","sequence":1,' "$work/holed.events" || fail "the missing segment 1 is not reported lost"
  [ "$(grep -c '"event":"segment"' "$work/holed.events")" = 3 ] || fail "not the 3 other segments recorded"
  for n in 0 2 3; do cat "$root/holed/index$n.ts"; done > "$work/holed-reference.ts"
  cmp -s "$work/holed.ts" "$work/holed-reference.ts" || fail "the recording is not the 3 other segments"
else
  fail "a missing segment failed the recording"
fi

# --duration: whole segments until that much media was recorded.
if timeout 60 "$TAVHLS_RECORD" --quiet --duration 2 -o "$work/short.ts" --events "$work/short.events" \
    "$HLS_BASE/vod/index.m3u8"; then
  [ "$(grep -c '"event":"segment"' "$work/short.events")" = 2 ] || fail "--duration 2: not 2 segments of 1 s"
else
  fail "--duration 2 failed"
fi

# Standard output, and nothing but the media on it.
if timeout 60 "$TAVHLS_RECORD" --quiet -o - "$HLS_BASE/vod/index.m3u8" > "$work/stdout.ts"; then
  same_frames "-o -" "$HLS_BASE/vod/index.m3u8" "$work/stdout.ts"
else
  fail "-o - failed"
fi
finish
