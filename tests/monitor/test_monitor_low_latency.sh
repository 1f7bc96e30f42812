#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The low-latency origin, clean: parts published in real time, blocking
# reloads held until the part exists, hinted parts held, delta updates.
# Monitored as a low-latency player follows it for 25 s: exit 0 and no
# finding at all.  Meanwhile --listen 127.0.0.1:0 answers GET /metrics in
# the OpenMetrics format (scraped with curl twice, its figures rising) and
# 404 elsewhere.
. "$(dirname "$0")/monitor-common.sh"
hls_require curl
hls_require_aiohttp

hls_make_fragments "$work/fragments" 40 > /dev/null || { fail "ffmpeg could not make the fragments"; finish; }
hls_ll_origin_start "$work" "$work/fragments" --starting 12 || exit 1

timeout 120 "$TAVHLS_MONITOR" --quiet --duration 25 --listen 127.0.0.1:0 "$HLS_LL_BASE/live.m3u8" \
  > "$work/ll.out" 2> "$work/ll.err" < /dev/null &
monitor=$!
HLS_PIDS+=("$monitor")
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^tavhls-monitor: metrics on port \([0-9]*\)$/\1/p' "$work/ll.err")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "no port printed: $(cat "$work/ll.err")"

scrape() {
  curl -si --max-time 10 "http://127.0.0.1:$port$1" > "$work/$2" || fail "curl $1 failed"
}
if [ -n "$port" ]; then
  sleep 8
  scrape /metrics first.txt
  sleep 4
  scrape /metrics second.txt
  scrape /elsewhere elsewhere.txt
  head -n 1 "$work/elsewhere.txt" | grep -q ' 404 ' || fail "GET /elsewhere: $(head -n 1 "$work/elsewhere.txt")"
  for scraped in first second; do
    python3 "$(dirname "$0")/openmetrics-check.py" "$work/$scraped.txt" > "$work/$scraped.totals" ||
      { fail "the $scraped scrape is not OpenMetrics"; cat "$work/$scraped.txt"; }
  done
  total() { sed -n "s/^[a-z_]* $1 //p" "$work/$2.totals"; }
  for sample in tavhls_monitor_parts_total tavhls_monitor_segments_total \
      tavhls_monitor_reloads_total tavhls_monitor_part_latency_seconds_count; do
    first=$(total "$sample" first) second=$(total "$sample" second)
    if [ -z "$first" ] || [ -z "$second" ] || [ "$second" -le "$first" ]; then
      fail "$sample did not rise: '$first' then '$second'"
    else
      echo "ok: $sample: $first then $second"
    fi
  done
  grep -q 'tavhls_monitor_reload_latency_seconds_count{.*blocking="true"} [1-9]' "$work/second.txt" ||
    fail "no blocking reload in the latency histogram"
  grep -q '^tavhls_monitor_findings_total' "$work/second.txt" && fail "findings counted on a clean origin"
fi

wait "$monitor"
status=$?
[ "$status" = 0 ] || { fail "the monitor exited $status, not 0:"; tail -n 30 "$work/ll.err"; }
grep -q '^no findings$' "$work/ll.out" || { fail "findings on the clean origin:"; cat "$work/ll.out"; }
row=$(grep '/live.m3u8$' "$work/ll.out")
read -r role reloads blocking segments parts _ <<< "$row"
if [ "$role" != media ] || [ "${blocking:-0}" -lt 10 ] || [ "${parts:-0}" -lt 20 ]; then
  fail "not followed by its parts with blocking reloads: '$row'"
fi
finish
