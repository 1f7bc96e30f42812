#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The monitor's HTML report of a run that stalled, opened in headless
# Chromium: it must load without a console message (the page has no
# script, and its policy would report anything that tried to load or run),
# its DOM must hold the findings table and the stalled playlist's timeline
# with the stall shaded, and the hostile stream's text must have stayed
# text.  The page and a screenshot stay in ARTIFACTS_DIR.
set -uo pipefail
: "${REPORT_WRITER:?}" "${ARTIFACTS_DIR:?}"

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: chromium is missing (make deps installs it)"
    exit 1
  fi
  echo "skipped: chromium is missing (make deps installs it)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$ARTIFACTS_DIR"
artifacts=$(cd "$ARTIFACTS_DIR" && pwd)
page="$artifacts/monitor-report.html"
shot="$artifacts/monitor-report.png"
rm -f "$page" "$shot"

"$REPORT_WRITER" "$page" || { echo "FAIL: the report was not written"; exit 1; }

# A profile of the test's own; no sandbox, since the tests may run as root.
run_browser() {
  timeout -k 5 60 "$browser" --headless --disable-gpu --no-sandbox --no-first-run \
    --user-data-dir="$work/profile" --enable-logging=stderr --v=0 "$@"
}

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

run_browser --dump-dom "file://$page" > "$work/dom.html" 2> "$work/log.txt"
rc=$?
[ "$rc" -eq 0 ] || fail "chromium --dump-dom exited with $rc"

# The DOM as Chromium built it, not the file as written.
dom=$(cat "$work/dom.html")
timeline=$(sed -n '/<svg id="timeline-1-1"/,/<\/svg>/p' "$work/dom.html")
findings=$(sed -n '/<table class="findings" id="findings-1">/,/<\/table>/p' "$work/dom.html")
[ -n "$findings" ] || fail "the DOM has no findings table of the stream"
grep -qF '<tbody class="must">' <<< "$findings" || fail "the findings table has no MUST group"
grep -qF $'\xc2\xa76.2.1' <<< "$findings" || fail "the findings table has no section 6.2.1"
grep -qF '<td class="num">38</td>' <<< "$findings" || fail "the findings table has no count of 38"
[ -n "$timeline" ] || fail "the DOM has no timeline SVG of the stalled playlist"
grep -qF '<rect class="stall"' <<< "$timeline" || fail "the stalled playlist's timeline shades no stall"
grep -qF '<rect class="reload blocking"' <<< "$timeline" || fail "the timeline draws no blocking reload"
if grep -qiE '<(script|img)' <<< "$dom"; then
  fail "markup from the hostile stream became elements:"
  grep -oiE '<(script|img)[^>]*>' <<< "$dom" | head -n 3
fi
grep -qF '&lt;script&gt;console.error' <<< "$dom" || fail "the hostile text is not shown as text"
if grep -E ':CONSOLE[:(]|Uncaught' "$work/log.txt"; then
  fail "the page logged to the console"
fi

run_browser --screenshot="$shot" --window-size=1400,2000 "file://$page" \
  > /dev/null 2> "$work/shot-log.txt"
rc=$?
[ "$rc" -eq 0 ] || fail "chromium --screenshot exited with $rc"
if [ -s "$shot" ] && [ "$(head -c 4 "$shot" | od -An -c | tr -d ' ')" = '211PNG' ]; then
  echo "screenshot: $shot"
else
  fail "no screenshot was written"
fi
echo "page: $page"

if [ "$status" -ne 0 ]; then
  echo "--- chromium's console lines:"
  grep -E 'CONSOLE|ERROR' "$work/log.txt" | grep -v dbus | head -n 20
  exit 1
fi
echo "the report renders in chromium: findings, the stalled timeline, no console message"
