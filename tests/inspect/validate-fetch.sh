#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# tavhls-inspect --validate URL of a multivariant playlist, against a real
# nginx (tests/client/servers/): every media playlist it lists is fetched
# once and validated with its own URI, and all are compared with each
# other.  Two variants of different target durations give the group's
# finding (exit 1); a clean set gives nothing (exit 0); a listed playlist
# that cannot be fetched is an error (exit 2) after the others' findings.
# The README's example of a URL run is the run of the first case.
#   validate-fetch.sh TOOL README
set -uo pipefail
tool=$1 readme=$2
. "$(dirname "$0")/../client/servers/hls-server.sh"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_status LABEL WANT COMMAND...: the exit status, output in $work/out and $work/err.
expect_status() {
  local label=$1 want=$2 status=0
  shift 2
  "$@" > "$work/out" 2> "$work/err" || status=$?
  if [ "$status" -ne "$want" ]; then
    fail "$label: exit $status, not $want"
    sed 's/^/  /' "$work/out" "$work/err" | head -n 20
    return 1
  fi
  echo "ok: $label: exit $want"
  return 0
}

hls_require nginx
work=$(mktemp -d)
hls_cleanup_on_exit "$work"
root=$work/root
# media DIR TARGET: an on-demand playlist of three segments of TARGET seconds.
media() {
  mkdir -p "$root/$1"
  { printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%s\n#EXT-X-PLAYLIST-TYPE:VOD\n' "$2"
    for n in 0 1 2; do printf '#EXTINF:%s.0,\ns%s.ts\n' "$2" "$n"; done
    printf '#EXT-X-ENDLIST\n'; } > "$root/$1/index.m3u8"
}
# master NAME DIR...: a multivariant playlist of one variant per DIR.
master() {
  local name=$1 dir rate=100000
  shift
  { printf '#EXTM3U\n'
    for dir in "$@"; do
      rate=$((rate * 2))
      printf '#EXT-X-STREAM-INF:BANDWIDTH=%s,CODECS="avc1.64001f,mp4a.40.2"\n%s/index.m3u8\n' "$rate" "$dir"
    done; } > "$root/$name"
}
media hi 6
media lo 6
media short 4
master clean.m3u8 hi lo
master differs.m3u8 hi short
master missing.m3u8 hi gone
hls_nginx_start "$work" "$root" || exit 1

expect_status "clean" 0 "$tool" --validate "$HLS_BASE/clean.m3u8" &&
  { [ ! -s "$work/out" ] || fail "clean: findings: $(cat "$work/out")"; }
expect_status "clean --json" 0 "$tool" --validate --json "$HLS_BASE/clean.m3u8" && {
  # The master first, then each media playlist with its own URI, lowest
  # bandwidth first.
  mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",$/\1/p' "$work/out")
  want="$HLS_BASE/clean.m3u8 $HLS_BASE/hi/index.m3u8 $HLS_BASE/lo/index.m3u8"
  [ "${files[*]}" = "$want" ] || fail "clean --json: the files are '${files[*]}', not '$want'"
}

if expect_status "target durations differ" 1 "$tool" --validate "$HLS_BASE/differs.m3u8"; then
  want="$HLS_BASE/short/index.m3u8: must [6.2.4] the media playlists of one multivariant playlist have different EXT-X-TARGETDURATION values"
  grep -qF "$want" "$work/out" || fail "target durations differ: no '$want' in: $(cat "$work/out")"
  [ "$(wc -l < "$work/out")" -eq 1 ] || fail "target durations differ: more than the one finding: $(cat "$work/out")"
fi
# The README's block, its host that of this nginx.
awk '/^## / { inside = index($0, "## Validating and monitoring") == 1 }
  inside && $0 == "```console" { fenced = 1; next }
  fenced && $0 == "```" { exit }
  fenced { print }' "$readme" | sed "s|http://localhost:8080|$HLS_BASE|g" > "$work/readme"
command=$(head -n 1 "$work/readme")
if [ "$command" != "\$ tavhls-inspect --validate $HLS_BASE/differs.m3u8" ]; then
  fail "README: the URL example is not '\$ tavhls-inspect --validate http://localhost:8080/differs.m3u8': $command"
else
  { "$tool" --validate "$HLS_BASE/differs.m3u8"; status=$?; echo "\$ echo \$?"; echo "$status"; } \
    > "$work/actual" 2>&1
  if diff -u <(tail -n +2 "$work/readme") "$work/actual"; then echo "ok: README: the URL example"
  else fail "README: the URL example differs from what the tool prints"; fi
fi
expect_status "target durations differ --json" 1 "$tool" --validate --json "$HLS_BASE/differs.m3u8" &&
  { grep -q '"rule": "group.target-duration-differs"' "$work/out" || fail "--json: no group finding: $(cat "$work/out")"; }

if expect_status "a listed playlist missing" 2 "$tool" --validate "$HLS_BASE/missing.m3u8"; then
  grep -q "gone/index.m3u8.*404" "$work/err" || fail "a listed playlist missing: no 404 named in: $(cat "$work/err")"
fi
expect_status "--base-uri with a URL" 2 "$tool" --validate --base-uri http://example.com/ "$HLS_BASE/clean.m3u8"

# Each media playlist was asked for once per run of clean.m3u8 (two runs).
# nginx logs an answer once it is sent: wait (up to 10 s) for the lines.
for _ in $(seq 1 100); do
  count=$(grep -c 'GET /lo/index.m3u8' "$work/nginx/logs/access.log")
  [ "$count" -ge 2 ] && break
  sleep 0.1
done
[ "$count" -eq 2 ] || fail "lo/index.m3u8 was fetched $count times by two runs, not twice"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
