#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# What the recorder's tests share: the server harness, the recorder's path,
# and the comparison of a recording with what ffmpeg's own HLS reader
# decodes from the same URL.
: "${SOURCE_DIR:?}" "${TAVHLS_RECORD:?}"
. "$SOURCE_DIR/tests/client/servers/hls-server.sh"
hls_require nginx ffmpeg python3
work=$(mktemp -d)
hls_cleanup_on_exit "$work"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The recording FILE decodes to exactly the frames (video, and audio when
# the source has it; KINDS, "v a" by default) that ffmpeg reads from REFERENCE (a URL or a file).
same_frames() {
  local label=$1 reference=$2 file=$3 kinds=${4:-v a} kind want got
  for kind in $kinds; do
    want=$(hls_frame_hashes "$reference" "$kind")
    got=$(hls_frame_hashes "$file" "$kind")
    if [ -z "$want" ]; then
      fail "$label: ffmpeg reads no $kind frames from $reference"
    elif [ "$want" != "$got" ]; then
      fail "$label: the $kind frames differ ($(wc -l <<< "$want") read by ffmpeg, $(wc -l <<< "$got") recorded)"
      diff <(echo "$want") <(echo "$got") | head -n 5
    else
      echo "ok: $label: $(wc -l <<< "$want") $kind frames as ffmpeg reads them"
    fi
  done
}

finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
  echo "all passed"
}
