#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The library's stages lean one way: model/ on none of the others, read/ on
# model/, live/ and write/ on read/ and model/, and live/ and write/ not on
# each other; validate/ on read/ and model/ (its rules over time compare its
# own facts of each text, not the live/ stage's model).  A private header is included by its path from ext/hls/
# ("read/keys.h"), so the include lines tell.
set -euo pipefail
: "${SOURCE_DIR:?}"
cd "$SOURCE_DIR/ext/hls"

declare -A allowed=(
  [model]="model"
  [read]="model read"
  [live]="model read live"
  [write]="model read write"
  [validate]="model read validate"
)
status=0
for stage in "${!allowed[@]}"; do
  [ -d "$stage" ] || continue
  while IFS=: read -r file line text; do
    used=$(sed -E 's|.*#include "([a-z]+)/.*|\1|' <<< "$text")
    if ! grep -qw -- "$used" <<< "${allowed[$stage]}"; then
      echo "FAIL: $file:$line includes a header of $used/, which $stage/ may not use: $text"
      status=1
    fi
  done < <(grep -nE '^#include "[a-z]+/' "$stage"/*.cpp "$stage"/*.h 2>/dev/null || true)
done
[ "$status" -eq 0 ] && echo "every stage includes only the stages below it"
exit "$status"
