# SPDX-License-Identifier: LGPL-2.1-or-later
# shellcheck shell=bash
# Sourced by the memcheck tests: skips them where memcheck cannot run, and
# fails them in CI when valgrind is missing, so that a green run never hides
# a memcheck that did not happen.
if [ -n "${TAVHLS_SANITIZE:-}" ]; then
  echo "skipped: a sanitizer build does not run under valgrind"
  exit 0
fi
if ! command -v valgrind >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: valgrind is not installed (make deps installs it)"
    exit 1
  fi
  echo "skipped: valgrind is not installed (make deps installs it)"
  exit 0
fi
