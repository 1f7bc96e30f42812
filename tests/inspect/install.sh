#!/usr/bin/env bash
# The tool is installed with the library and runs from where it was put.
#   install.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" > /dev/null
tool=$(find "$work/prefix" -type f -name tavhls-inspect | head -n 1)
[ -n "$tool" ] || { echo "FAIL: tavhls-inspect was not installed"; exit 1; }
[ "$(dirname "$tool")" = "$work/prefix/bin" ] || { echo "FAIL: installed as $tool, not in bin"; exit 1; }
got=$("$tool" --version)
[ "$got" = "tavhls-inspect $version" ] || { echo "FAIL: --version printed '$got'"; exit 1; }
printf '#EXTM3U\n#EXTINF:4,\nhttp://example.com/a.ts\n#EXT-X-ENDLIST\n' | "$tool" --json - > /dev/null
echo "installed $got runs"
