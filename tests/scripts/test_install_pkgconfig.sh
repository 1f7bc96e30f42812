#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds a C program outside the
# tree against it with nothing but pkg-config.
set -euo pipefail
: "${BUILD_DIR:?}" "${CMAKE_COMMAND:=cmake}"
if [ -n "${TAVHLS_SANITIZE:-}" ]; then
  echo "skipped: a sanitizer build's library needs the sanitizer runtime in its users"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$work/prefix" >/dev/null

pc=$(find "$work/prefix" -name tavhls.pc | head -n 1)
[ -n "$pc" ] || { echo "tavhls.pc was not installed"; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")

cat > "$work/uri.c" <<'C'
#include <m3u8.h>
#include <stdio.h>
#include <string.h>

int
main (void)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  gchar *uri;
  int ok;

  tav_m3u8_set_uri (m3u8, "http://media.example.com/index.m3u8", NULL, "index");
  uri = tav_m3u8_get_uri (m3u8);
  ok = uri != NULL && strcmp (uri, "http://media.example.com/index.m3u8") == 0;
  printf ("%s\n", uri ? uri : "(null)");
  g_free (uri);
  tav_m3u8_unref (m3u8);
  return ok ? 0 : 1;
}
C

read -r -a flags <<< "$(pkg-config --cflags --libs tavhls)"
cc -Wall -Wextra -Werror -o "$work/uri" "$work/uri.c" "${flags[@]}"
LD_LIBRARY_PATH="$(pkg-config --variable=libdir tavhls)" "$work/uri"
echo "installed library builds and runs a C program"
