#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs the libFuzzer targets of a fuzz build for a bounded time, all at once.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS [WORKERS] [TARGET...]
#
# New inputs go to fuzz/corpus-work/<target>/ (not tracked); the seeds in
# fuzz/corpus/<target>/ are read too.  A crash, leak, timeout or sanitizer
# report leaves its input in fuzz/corpus-work/<target>/findings/ and makes
# the run fail; copy it to fuzz/regressions/<target>/ once understood, and
# every CTest run replays it from then on.  WORKERS > 1 runs each target in
# libFuzzer's fork mode with that many processes.  FUZZ_FLAGS adds libFuzzer
# options (for instance -use_value_profile=1 or -max_len=65536).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

build=${1:?fuzz build directory}
seconds=${2:?seconds per target}
workers=${3:-1}
shift 3 2>/dev/null || shift $#
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_master fuzz_media_life fuzz_text fuzz_write fuzz_validate)
  # The client's answer handling, when the client library was built.
  [ -x "$build/fuzz/fuzz_answer" ] && targets+=(fuzz_answer)
  # The monitor's HTML report, when the tools were built.
  [ -x "$build/fuzz/fuzz_report_html" ] && targets+=(fuzz_report_html)
fi

# Plain mallocs for GLib's lists, so that AddressSanitizer sees each node.
export G_SLICE=always-malloc
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for t in "${targets[@]}"; do
  exe=$build/fuzz/$t
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (configure with -DTAVHLS_BUILD_FUZZERS=ON)" >&2
    exit 1
  fi
  work=fuzz/corpus-work/$t
  mkdir -p "$work/corpus" "$work/findings"
  # shellcheck disable=SC2206  # split into separate options on purpose
  extra=(${FUZZ_FLAGS:-})
  fork=()
  [ "$workers" -gt 1 ] && fork=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  "$exe" -max_total_time="$seconds" -dict=fuzz/hls.dict -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "${fork[@]}" "${extra[@]}" \
    -artifact_prefix="$work/findings/" "$work/corpus" "fuzz/corpus/$t" >"$work/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  work=fuzz/corpus-work/$t
  wait "${pids[$i]}"
  rc=$?
  # The last progress line carries executions, coverage and features.
  last=$(grep -aE '^#[0-9]+' "$work/log" | tail -1)
  runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  findings=$(find "$work/findings" -type f | wc -l)
  echo "$t: exit $rc, executions ${runs:-0}, findings $findings; last: $last"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    status=1
    find "$work/findings" -type f -printf '  finding: %p\n'
    grep -aE -m5 -A15 'ERROR|invariant violated|runtime error' "$work/log" | head -40
  fi
done
exit "$status"
