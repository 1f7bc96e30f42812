#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The low-latency origin with one fault at a time: the monitor names the
# rule the fault breaks, with its section, in its JSON lines (each a JSON
# object), and exits 1.
. "$(dirname "$0")/monitor-common.sh"
hls_require_aiohttp

hls_make_fragments "$work/fragments" 40 > /dev/null || { fail "ffmpeg could not make the fragments"; finish; }

# fault | rules, any of which names it | section
cases=(
  "early|time.blocking-early|6.2.5.2"
  "stall:6:10|http.stalled time.stale|6.2.1"
  "missing:8|http.listed-unavailable time.segment-unavailable|6.2.1 6.2.2"
  "playlist-503:6|http.blocking-error http.playlist-error|6.2.5.2 6.2.1"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r fault rules sections <<< "$entry"
  label=fault-${fault//:/-}
  mkdir -p "$work/$label"
  HLS_PIDS_BEFORE=${#HLS_PIDS[@]}
  hls_ll_origin_start "$work/$label" "$work/fragments" --starting 12 --fault "$fault" || { fail "$fault: no origin"; continue; }
  origin=${HLS_PIDS[$HLS_PIDS_BEFORE]}
  if monitor_run "$label" 1 --json --duration 20 "$HLS_LL_BASE/live.m3u8"; then
    json_findings "$work/$label.out" > "$work/$label.rules"
    named=
    for rule in $rules; do
      for section in $sections; do
        grep -qx "$rule $section must" "$work/$label.rules" && named="$rule §$section"
      done
    done
    if [ -n "$named" ]; then
      echo "ok: $fault: $named"
    else
      fail "$fault: none of $rules named; the findings: $(sort -u "$work/$label.rules" | tr '\n' ';')"
    fi
  fi
  kill -TERM "$origin" 2> /dev/null
done
finish
