#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The tool is installed with the library and runs from where it was put; its
# man page is installed beside it and names every option of its --help.
#   install.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" > /dev/null
tool=$(find "$work/prefix" -type f -name tavhls-inspect | head -n 1)
[ -n "$tool" ] || { echo "FAIL: tavhls-inspect was not installed"; exit 1; }
[ "$(dirname "$tool")" = "$work/prefix/bin" ] || { echo "FAIL: installed as $tool, not in bin"; exit 1; }
for flag in --version -V; do
  got=$("$tool" "$flag")
  [ "$got" = "tavhls-inspect $version" ] || { echo "FAIL: $flag printed '$got'"; exit 1; }
done
printf '#EXTM3U\n#EXTINF:4,\nhttp://example.com/a.ts\n#EXT-X-ENDLIST\n' | "$tool" --json - > /dev/null

page=$work/prefix/share/man/man1/tavhls-inspect.1
[ -f "$page" ] || { echo "FAIL: the man page is not installed as share/man/man1/tavhls-inspect.1"; exit 1; }
# Each option of the help, as roff writes it (a hyphen is "\-").
options=$("$tool" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | sed 's/^[ ,]//' | sort -u)
[ -n "$options" ] || { echo "FAIL: --help lists no options"; exit 1; }
missing=0
for option in $options; do
  if ! grep -qF -- "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$page"; then
    echo "FAIL: the man page does not describe $option"
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1
if command -v groff > /dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "FAIL: groff warns about the man page:"; echo "$warnings"; exit 1; }
fi
echo "installed $("$tool" --version) runs; its man page names its $(echo "$options" | wc -l) options"
