#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# tavhls-inspect on URLs, against a real nginx (tests/client/servers/): a
# playlist fetched over HTTP (directly, after a redirect, or a master
# playlist) gives the report its file gives with that URL as --base-uri; a
# file:// URL the report of its file; a live stream ffmpeg writes in real
# time followed for two reloads gives a report for each, accepted, the
# window never going back; what cannot be had is a clear error (exit 2).
# A tool built without the client library refuses http:// and https:// URLs
# with a message that says so.
#   fetch.sh TOOL WITH_CLIENT (1 or 0)
set -uo pipefail
tool=$1 with_client=$2
. "$(dirname "$0")/../client/servers/hls-server.sh"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
  echo "all passed"
  exit 0
}
# expect_status LABEL WANT COMMAND...: the exit status, output in $work/out and $work/err.
expect_status() {
  local label=$1 want=$2 status=0
  shift 2
  "$@" > "$work/out" 2> "$work/err" || status=$?
  if [ "$status" -ne "$want" ]; then
    fail "$label: exit $status, not $want"
    sed 's/^/  /' "$work/err" | head -n 10
    return 1
  fi
  return 0
}
# The report without its first line, which names what was read.
body() { tail -n +2 "$1"; }

work=$(mktemp -d)
if [ "$with_client" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
  expect_status "http:// without the client" 2 "$tool" http://127.0.0.1:9/index.m3u8 &&
    { grep -q "built without the client library" "$work/err" || fail "no word of the missing client: $(cat "$work/err")"; }
  finish
fi

hls_require nginx ffmpeg
hls_cleanup_on_exit "$work"
root=$work/root
hls_make_vod "$root/vod" index 3 || { fail "ffmpeg made no stream"; finish; }
cat > "$root/master.m3u8" <<'M3U8'
#EXTM3U
#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120
vod/index.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=150000
low/index.m3u8
M3U8
hls_nginx_start "$work" "$root" || exit 1

# Fetched, and read from its file with the URL as the base: the same report.
for case in "vod/index.m3u8 vod/index.m3u8" "master.m3u8 master.m3u8" \
    "moved/vod/index.m3u8 vod/index.m3u8"; do
  read -r path served <<< "$case"
  for mode in "" --json; do
    label="$path${mode:+ $mode}"
    expect_status "$label" 0 "$tool" $mode "$HLS_BASE/$path" || continue
    cp "$work/out" "$work/fetched"
    expect_status "$label from its file" 0 "$tool" $mode --base-uri "$HLS_BASE/$served" "$root/$served" || continue
    if [ -z "$mode" ]; then
      if ! diff -u <(body "$work/out") <(body "$work/fetched"); then
        fail "$label: the fetched report differs from its file's with --base-uri $HLS_BASE/$served"
      else
        echo "ok: $label: the report of its file at $HLS_BASE/$served"
      fi
    else
      # The JSON names the input once, in "file"; the rest is the same.
      if ! diff -u <(grep -v '"file"' "$work/out") <(grep -v '"file"' "$work/fetched"); then
        fail "$label: the fetched JSON differs from its file's"
      else
        echo "ok: $label: the JSON of its file"
      fi
    fi
  done
done
grep -q "^base URI: *$HLS_BASE/vod/index.m3u8\$" <("$tool" "$HLS_BASE/moved/vod/index.m3u8") ||
  fail "after a redirect, the base URI is not the URL it led to"

# A file:// URL reads as its file, whose file:// URI is its base.
expect_status "file:// URL" 0 "$tool" "file://$root/vod/index.m3u8" && {
  cp "$work/out" "$work/fetched"
  "$tool" "$root/vod/index.m3u8" > "$work/out" 2>&1
  if diff -u <(body "$work/out") <(body "$work/fetched"); then echo "ok: file:// URL: its file's report"
  else fail "file:// URL: not its file's report"; fi
}

# What cannot be had, and what cannot be asked.
expect_status "a missing playlist" 2 "$tool" "$HLS_BASE/missing.m3u8" &&
  { grep -q "404" "$work/err" || fail "a missing playlist: no 404 in: $(cat "$work/err")"; }
expect_status "a missing file:// playlist" 2 "$tool" "file://$root/missing.m3u8"
expect_status "a master playlist reloaded" 2 "$tool" --refresh 2 "$HLS_BASE/master.m3u8" &&
  { grep -q "needs a media playlist" "$work/err" || fail "a master playlist reloaded: $(cat "$work/err")"; }
for args in "--refresh 0" "--refresh two" "--refresh 1 --refresh 2"; do
  # shellcheck disable=SC2086
  expect_status "usage: $args" 2 "$tool" $args "$HLS_BASE/vod/index.m3u8" &&
    { grep -q "^Usage:" "$work/err" || fail "usage: $args: no usage line"; }
done

# A live stream, reloaded twice after its reload delays.
mkdir -p "$root/live"
timeout 120 ffmpeg -nostdin -hide_banner -loglevel error -y -re \
  -f lavfi -i "testsrc=size=160x120:rate=25:duration=90" \
  -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p \
  -f hls -hls_time 1 -hls_list_size 4 -hls_flags delete_segments+temp_file \
  -hls_segment_filename "$root/live/segment%d.ts" "$root/live/index.m3u8" &
HLS_PIDS+=($!)
for _ in $(seq 1 600); do
  [ -f "$root/live/index.m3u8" ] && [ "$(grep -c '^segment' "$root/live/index.m3u8")" -ge 3 ] && break
  sleep 0.1
done
[ -f "$root/live/index.m3u8" ] || { fail "ffmpeg wrote no live playlist"; finish; }
before=$(grep -c 'GET /live/index.m3u8' "$work/nginx/logs/access.log")
if expect_status "live, 2 reloads" 0 "$tool" --refresh 2 "$HLS_BASE/live/index.m3u8"; then
  grep -q "^type: *live" "$work/out" || fail "live: not reported live"
  for n in 1 2; do
    grep -q "^refresh $n: $HLS_BASE/live/index.m3u8: accepted" "$work/out" ||
      fail "live: no accepted refresh $n"
  done
  [ "$(grep -c '^refresh ' "$work/out")" -eq 2 ] || fail "live: not two refreshes"
  # The window's last sequence, at the load and after each reload: never back.
  mapfile -t last < <(sed -n 's/^ *media sequence: *[0-9]* \.\. \([0-9]*\)$/\1/p' "$work/out")
  if [ "${#last[@]}" -ne 3 ]; then
    fail "live: ${#last[@]} media sequence lines, not 3"
  elif [ "${last[1]}" -lt "${last[0]}" ] || [ "${last[2]}" -lt "${last[1]}" ]; then
    fail "live: the window went back: ${last[*]}"
  else
    echo "ok: live: the load and 2 reloads, last sequences ${last[*]}"
  fi
  # nginx logs an answer once it is sent, which may be after the tool read
  # it: wait (up to 10 s) for the third line before counting.
  for _ in $(seq 100); do
    after=$(grep -c 'GET /live/index.m3u8' "$work/nginx/logs/access.log")
    [ $((after - before)) -ge 3 ] && break
    sleep 0.1
  done
  [ $((after - before)) -eq 3 ] || fail "live: $((after - before)) fetches of the playlist, not 3"
fi
finish
