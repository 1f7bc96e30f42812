#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs tavhls-inspect for one case and compares its transcript with the
# expected one kept beside the case.
#   run-case.sh TOOL JSON_CHECK CASES_DIR PLAYLISTS_DIR NAME
# NAME.args holds the arguments, one per line; NAME.stdin, when present, is
# fed to standard input.  The transcript is standard output, then the
# standard error after a "[stderr]" line (when there is any), then
# "[exit N]".  The elapsed times that start the parser's log lines are
# replaced by "T" and their source line numbers by "L", since those change
# from run to run and from one version of the parser to the next.  Output of a --json run
# must also be a JSON document.
# The tool gives a file read without --base-uri its file:// URI as the base,
# so the case runs in a copy of PLAYLISTS_DIR and of the hostile files
# beside it, in a directory of plain characters whose URI is its path; the
# transcript holds "{inspect}" for that directory, so that it does not
# depend on where the tree is checked out.
# With TAVHLS_UPDATE_EXPECTED=1 the transcript is written to NAME.expected
# instead; check every line of it against the rules before committing it.
set -uo pipefail
tool=$1 json_check=$2 cases=$3 playlists=$4 name=$5

args=()
while IFS= read -r line || [ -n "$line" ]; do
  args+=("$line")
done < "$cases/$name.args"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stdin=/dev/null
[ -f "$cases/$name.stdin" ] && stdin="$cases/$name.stdin"

tree=$(mktemp -d "$work/tree.XXXXXX")
tree=$(cd "$tree" && pwd -P)
case $tree in
  *[!A-Za-z0-9/._-]*)
    tree=$(mktemp -d /tmp/tavhls-case.XXXXXX)
    trap 'rm -rf "$work" "$tree"' EXIT
    tree=$(cd "$tree" && pwd -P)
    ;;
esac
cp -R "$playlists" "$tree/playlists"
[ -d "$playlists/../hostile" ] && cp -R "$playlists/../hostile" "$tree/hostile"

(cd "$tree/playlists" && "$tool" "${args[@]}" < "$stdin" > "$work/out.raw" 2> "$work/err.raw")
status=$?
sed -e "s|file://$tree/|file://{inspect}/|g" "$work/out.raw" > "$work/out"
sed -e "s|file://$tree/|file://{inspect}/|g" "$work/err.raw" > "$work/err"

{
  cat "$work/out"
  if [ -s "$work/err" ]; then
    echo "[stderr]"
    sed -E -e 's/^[0-9]+:[0-9]{2}:[0-9]{2}\.[0-9]{9} /T /' \
      -e 's/^(T +[A-Z]+ [^ ]+ [^ :]+):[0-9]+:/\1:L:/' "$work/err"
  fi
  echo "[exit $status]"
} > "$work/transcript"

if [ "${TAVHLS_UPDATE_EXPECTED:-}" = 1 ]; then
  cp "$work/transcript" "$cases/$name.expected"
  echo "wrote $cases/$name.expected"
  exit 0
fi

failed=0
if [ "$status" -gt 2 ]; then
  echo "FAIL: exit status $status (a crash?)"
  failed=1
fi
for arg in "${args[@]}"; do
  if [ "$arg" = --json ] && [ "$status" -le 1 ] && ! "$json_check" < "$work/out"; then
    echo "FAIL: --json output is not a JSON document"
    failed=1
  fi
done
if [ ! -f "$cases/$name.expected" ]; then
  echo "FAIL: $name.expected is missing"
  failed=1
elif ! diff -u "$cases/$name.expected" "$work/transcript"; then
  echo "FAIL: transcript differs from $name.expected"
  failed=1
fi
exit $failed
