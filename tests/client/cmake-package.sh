#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The client library through the installed CMake package: a project outside
# the tree finds tavhls and links tavhls::client (shared) and
# tavhls::client_static, and both programs run.
set -euo pipefail
: "${BUILD_DIR:?}" "${CMAKE_COMMAND:=cmake}"
if [ -n "${TAVHLS_SANITIZE:-}" ]; then
  echo "skipped: a sanitizer build's library needs the sanitizer runtime in its users"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$work/prefix" > /dev/null
mkdir "$work/app"
cat > "$work/app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(client_user C CXX)
find_package(tavhls CONFIG REQUIRED)
add_executable(user_shared main.c)
target_link_libraries(user_shared PRIVATE tavhls::client)
add_executable(user_static main.c)
target_link_libraries(user_static PRIVATE tavhls::client_static)
CMAKE
cat > "$work/app/main.c" <<'C'
#include <tavhls/client.h>
#include <string.h>

int
main (void)
{
  g_autoptr (TavHLSClient) client = tav_hls_client_new ();
  return client != NULL && strcmp (tav_hls_chunk_kind_get_name (TAV_HLS_CHUNK_LOST), "lost") == 0 ? 0 : 1;
}
C
"$CMAKE_COMMAND" -S "$work/app" -B "$work/app/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_COMPILER="${CC_COMMAND:-cc}" > "$work/log" 2>&1 &&
  "$CMAKE_COMMAND" --build "$work/app/build" >> "$work/log" 2>&1 ||
  { echo "FAIL: the project does not build against the package:"; cat "$work/log"; exit 1; }
libdir=$(dirname "$(find "$work/prefix" -name 'libtavhls-client.so*' | head -n 1)")
LD_LIBRARY_PATH=$libdir "$work/app/build/user_shared" || { echo "FAIL: user_shared"; exit 1; }
"$work/app/build/user_static" || { echo "FAIL: user_static"; exit 1; }
echo "tavhls::client and tavhls::client_static build and run from the installed package"
