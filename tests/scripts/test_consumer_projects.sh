#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# tests/consumer, a small project of someone else's, adopts tavhls in each of
# the three ways (the installed CMake package, the source tree as a
# subdirectory, tavhls.pc through pkg-config's imported target), from C and
# from C++, and runs what it built: linked to the shared library, and to the
# static one where CMake offers it.  Its compile commands carry none of
# tavhls's own warning flags, standards or visibility settings.
set -euo pipefail
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}" "${CMAKE_COMMAND:=cmake}" "${TAVHLS_VERSION:?}"
if [ -n "${TAVHLS_SANITIZE:-}" ]; then
  echo "skipped: a sanitizer build's library needs the sanitizer runtime in its users"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$work/prefix" > /dev/null
pc=$(find "$work/prefix" -name tavhls.pc | head -n 1)
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")

generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
compilers=()
[ -n "${CC_COMMAND:-}" ] && compilers+=(-DCMAKE_C_COMPILER="$CC_COMMAND")
[ -n "${CXX_COMMAND:-}" ] && compilers+=(-DCMAKE_CXX_COMPILER="$CXX_COMMAND")
jobs=$(( $(nproc 2> /dev/null || echo 2) < 4 ? $(nproc 2> /dev/null || echo 2) : 4 ))

expected="tavhls $TAVHLS_VERSION (headers $TAVHLS_VERSION)
refused: WARN tav_hls_master_playlist_new_from_data: Data doesn't start with #EXTM3U
variant for 1000000 b/s: http://example.com/live/sd.m3u8"

failed=0
fail() {
  echo "FAIL ($mode, $language): $*"
  failed=1
}
for mode in package subdirectory pkg-config; do
  for language in C CXX; do
    dir=$work/$mode-$language
    if ! "$CMAKE_COMMAND" -S "$SOURCE_DIR/tests/consumer" -B "$dir" "${generator[@]}" "${compilers[@]}" \
        -DCONSUMER_MODE="$mode" -DCONSUMER_LANGUAGE="$language" -DCMAKE_PREFIX_PATH="$work/prefix" \
        -DTAVHLS_SOURCE_DIR="$SOURCE_DIR" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$dir.log" 2>&1; then
      cat "$dir.log"
      fail "configuring failed"
      continue
    fi
    if ! "$CMAKE_COMMAND" --build "$dir" -j "$jobs" >> "$dir.log" 2>&1; then
      cat "$dir.log"
      fail "building failed"
      continue
    fi
    programs=(app)
    [ "$mode" != pkg-config ] && programs+=(app_static)
    for program in "${programs[@]}"; do
      got=$("$dir/$program" 2>&1) || fail "$program exited with $?"
      [ "$got" = "$expected" ] || fail "$program printed:
$got"
    done
    readelf -d "$dir/app" | grep -q 'NEEDED.*libtavhls\.so' || fail "app is not linked to libtavhls.so"
    if [ -x "$dir/app_static" ] && readelf -d "$dir/app_static" | grep -q 'NEEDED.*libtavhls'; then
      fail "app_static is linked to libtavhls.so"
    fi
    # The consumer's own sources are compiled with its flags only.
    commands=$(grep -E '"command": .*consumer\.(c|cpp)"' "$dir/compile_commands.json" || true)
    [ -n "$commands" ] || fail "no compile command for the consumer's source"
    if grep -qE -- '-Wall|-Wextra|-std=(c|gnu)\+\+20|-std=(c|gnu)11|-fvisibility|-fPIC' <<< "$commands"; then
      fail "tavhls's settings reached the consumer: $commands"
    fi
    echo "ok: $mode from $language (${programs[*]})"
  done
done
exit "$failed"
