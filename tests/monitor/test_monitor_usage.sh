#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The monitor's command line: usage errors exit 2 with a message; no URL
# that can be read at all exits 2; a stream that ends (an on-demand
# playlist) ends the run without --duration, exit 0; SIGTERM ends a run
# cleanly with its summary.
. "$(dirname "$0")/monitor-common.sh"
hls_require nginx

root=$work/root
mkdir -p "$root"
hls_nginx_start "$work" "$root" || exit 1
hls_make_vod "$root/vod" index 3 || fail "ffmpeg could not make the stream"

report_case="--report $work/r.html $HLS_BASE/vod/index.m3u8|0"
[ -f "$SOURCE_DIR/tools/monitor/report-html.cpp" ] || report_case="--report $work/r.html $HLS_BASE/vod/index.m3u8|2"
# arguments | exit status
usage_cases=(
  "|2"
  "--bogus $HLS_BASE/vod/index.m3u8|2"
  "--duration 0 $HLS_BASE/vod/index.m3u8|2"
  "--duration soon $HLS_BASE/vod/index.m3u8|2"
  "--json=yes $HLS_BASE/vod/index.m3u8|2"
  "--listen nowhere $HLS_BASE/vod/index.m3u8|2"
  "--retries many $HLS_BASE/vod/index.m3u8|2"
  "file:///etc/passwd|2"
  "$HLS_BASE/no/such.m3u8|2"
  "$HLS_BASE/broken/index.m3u8|2"
  "$HLS_BASE/vod/index.m3u8 $HLS_BASE/no/such.m3u8|0"
  "$report_case"
  "--help|0"
  "--version|0"
)
for entry in "${usage_cases[@]}"; do
  IFS='|' read -r args expected <<< "$entry"
  # shellcheck disable=SC2086
  timeout 60 "$TAVHLS_MONITOR" --quiet --retries 0 $args > "$work/usage.out" 2> "$work/usage.err" < /dev/null
  status=$?
  if [ "$status" != "$expected" ]; then
    fail "tavhls-monitor $args: exit $status, not $expected"
    cat "$work/usage.err"
  elif [ "$expected" = 2 ] && ! grep -q '^tavhls-monitor: ' "$work/usage.err"; then
    fail "tavhls-monitor $args: no message on standard error"
  else
    echo "ok: tavhls-monitor $args: exit $status"
  fi
done
grep -q -- '--listen' <(timeout 10 "$TAVHLS_MONITOR" --help) || fail "--help does not list --listen"

# An on-demand playlist ends the run by itself, with its summary.
if monitor_run vod 0 "$HLS_BASE/vod/index.m3u8"; then
  grep -q "^media .*/vod/index.m3u8\$" "$work/vod.out" || fail "no row of the playlist: $(cat "$work/vod.out")"
fi

# SIGTERM: the run stops at once and prints its summary.
mkdir -p "$root/live"
hls_live_start "$root/live" 60 index.m3u8 -hls_flags delete_segments+temp_file || exit 1
"$TAVHLS_MONITOR" --quiet "$HLS_BASE/live/index.m3u8" > "$work/term.out" 2> "$work/term.err" &
monitor=$!
sleep 3
kill -TERM "$monitor"
timeout 20 tail --pid="$monitor" -f /dev/null
wait "$monitor"
status=$?
[ "$status" = 0 ] || fail "SIGTERM: exit $status, not 0"
grep -q '^no findings$' "$work/term.out" || fail "SIGTERM: no summary: $(cat "$work/term.out" "$work/term.err")"
finish
