#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# What the monitor's tests share: the server harness, the monitor's path,
# and reading its JSON lines.
: "${SOURCE_DIR:?}" "${TAVHLS_MONITOR:?}"
. "$SOURCE_DIR/tests/client/servers/hls-server.sh"
hls_require ffmpeg python3
work=$(mktemp -d)
hls_cleanup_on_exit "$work"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
  echo "all passed"
}

# The "rule section severity" of each JSON line of FILE, one a line; fails
# the test on a line that is not a JSON object with every key of a finding.
json_findings() {
  python3 - "$1" <<'PY' || fail "$1: a line is not a finding in JSON"
import json, sys
keys = {"time", "stream", "uri", "severity", "section", "rule", "message", "line", "sequence", "count"}
for n, line in enumerate(open(sys.argv[1]), 1):
    finding = json.loads(line)
    missing = keys - set(finding)
    if missing:
        sys.exit("line %d lacks %s" % (n, sorted(missing)))
    if finding["severity"] not in ("must", "should"):
        sys.exit("line %d: severity %r" % (n, finding["severity"]))
    print(finding["rule"], finding["section"], finding["severity"])
PY
}

# Runs the monitor with the arguments after LABEL, EXPECTED its exit status;
# its standard output in $work/LABEL.out, standard error in $work/LABEL.err.
monitor_run() {
  local label=$1 expected=$2 status
  shift 2
  timeout 120 "$TAVHLS_MONITOR" --quiet "$@" > "$work/$label.out" 2> "$work/$label.err" < /dev/null
  status=$?
  if [ "$status" != "$expected" ]; then
    fail "$label: exit $status, not $expected"
    tail -n "${MONITOR_LOG_LINES:-20}" "$work/$label.out" "$work/$label.err"
    return 1
  fi
  echo "ok: $label: exit $status"
}
