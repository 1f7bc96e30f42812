#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The C program of the README's client section, as it stands there: built
# outside the tree against the installed library with nothing but
# pkg-config (tavhls-client.pc), and run against nginx serving a playlist of
# three segments, one of them missing.
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}" "${CMAKE_COMMAND:=cmake}"
. "$SOURCE_DIR/tests/client/servers/hls-server.sh"
if [ -n "${TAVHLS_SANITIZE:-}" ]; then
  echo "skipped: a sanitizer build's library needs the sanitizer runtime in its users"
  exit 0
fi
hls_require nginx python3 pkg-config
work=$(mktemp -d)
hls_cleanup_on_exit "$work"
cc=${CC_COMMAND:-cc}

awk '/^## Streams over HTTP/ { on = 1; next } /^## / && on { exit }
  on && /^```c$/ { code = 1; next } code && /^```$/ { code = 0; next } code' \
  "$SOURCE_DIR/README.md" > "$work/example.c"
[ -s "$work/example.c" ] || { echo "FAIL: no c block in the README's client section"; exit 1; }
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$work/prefix" > /dev/null
pc=$(find "$work/prefix" -name tavhls-client.pc | head -n 1)
[ -n "$pc" ] || { echo "FAIL: tavhls-client.pc was not installed"; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
read -r -a flags <<< "$(pkg-config --cflags --libs tavhls-client)"
"$cc" -std=c11 -Wall -Wextra -Werror "$work/example.c" -o "$work/example" "${flags[@]}" ||
  { echo "FAIL: the README's example does not build"; exit 1; }

mkdir -p "$work/root"
printf 'zero' > "$work/root/s0.ts"
printf 'two!!' > "$work/root/s2.ts"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ns0.ts\n#EXTINF:1,\ns1.ts\n#EXTINF:1,\ns2.ts\n#EXT-X-ENDLIST\n' \
  > "$work/root/index.m3u8"
hls_nginx_start "$work" "$work/root" || exit 1
libdir=$(dirname "$(find "$work/prefix" -name 'libtavhls-client.so*' | head -n 1)")
LD_LIBRARY_PATH=$libdir timeout 60 "$work/example" "$HLS_BASE/index.m3u8" \
  > "$work/out" 2> "$work/err"
status=$?
expected=$'segment 0: 4 bytes\nsegment 2: 5 bytes'
if [ "$status" != 0 ] || [ "$(cat "$work/out")" != "$expected" ] ||
    ! grep -q "^lost 1: segment 1 lost: segment $HLS_BASE/s1.ts: HTTP 404" "$work/err"; then
  echo "FAIL: the example exited $status and printed:"
  cat "$work/out" "$work/err"
  exit 1
fi
echo "the README's client example builds with pkg-config and reads the stream"
