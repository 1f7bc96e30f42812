#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Every source file of the tree carries the licence's SPDX line at its top
# (scripts/check-spdx.sh, which make lint runs too).
set -euo pipefail
: "${SOURCE_DIR:?}"
exec bash "$SOURCE_DIR/scripts/check-spdx.sh" "$SOURCE_DIR"
