#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the library into a scratch prefix and builds a C program outside the
# tree against it with nothing but pkg-config: linked to the shared library,
# and fully static (the static library, GLib's and the C library), which
# needs what tavhls.pc gives a static link (the C++ runtime in Libs.private);
# and a program that includes <tavhls/m3u8.h>, the folder named.
set -euo pipefail
: "${BUILD_DIR:?}" "${CMAKE_COMMAND:=cmake}"
cc=${CC_COMMAND:-cc}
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
  TavHLSMasterPlaylist *master;
  gchar *uri;
  int ok;

  tav_m3u8_set_uri (m3u8, "http://media.example.com/index.m3u8", NULL, "index");
  uri = tav_m3u8_get_uri (m3u8);
  ok = uri != NULL && strcmp (uri, "http://media.example.com/index.m3u8") == 0;
  printf ("%s\n", uri ? uri : "(null)");
  g_free (uri);
  tav_m3u8_unref (m3u8);

  /* The parser itself, C++ inside: a static link needs its runtime. */
  master = tav_hls_master_playlist_new_from_data (
      g_strdup ("#EXTM3U\n#EXTINF:4,\nseg.ts\n#EXT-X-ENDLIST\n"), "http://media.example.com/v/i.m3u8");
  ok = ok && master != NULL && strcmp (((TavM3U8MediaFile *) master->default_variant->m3u8->files->data)->uri,
      "http://media.example.com/v/seg.ts") == 0;
  if (master != NULL)
    tav_hls_master_playlist_unref (master);
  return ok ? 0 : 1;
}
C

read -r -a flags <<< "$(pkg-config --cflags --libs tavhls)"
"$cc" -Wall -Wextra -Werror -o "$work/uri" "$work/uri.c" "${flags[@]}"
LD_LIBRARY_PATH="$(pkg-config --variable=libdir tavhls)" "$work/uri"
if readelf -d "$work/uri" | grep -q 'NEEDED.*libtavhls\.so'; then
  echo "the shared link uses libtavhls.so"
else
  echo "FAIL: the pkg-config link did not use the shared library"
  exit 1
fi

# The form the CMake package and the documentation offer names the folder:
# tavhls.pc has to give the include folder above it as well.
cat > "$work/folder.c" <<'C'
#include <tavhls/m3u8.h>

int
main (void)
{
  TavM3U8 *m3u8 = tav_m3u8_new ();
  int ok = m3u8 != NULL && m3u8->files == NULL;
  tav_m3u8_unref (m3u8);
  return ok ? 0 : 1;
}
C
"$cc" -Wall -Wextra -Werror -o "$work/folder" "$work/folder.c" "${flags[@]}" || {
  echo "FAIL: #include <tavhls/m3u8.h> does not build with the flags of tavhls.pc"
  exit 1
}
LD_LIBRARY_PATH="$(pkg-config --variable=libdir tavhls)" "$work/folder"
echo "#include <tavhls/m3u8.h> builds with the flags of tavhls.pc"

grep -q '^Libs.private:.*-lstdc++' "$pc" || { echo "FAIL: tavhls.pc has no C++ runtime in Libs.private"; exit 1; }
read -r -a static_flags <<< "$(pkg-config --cflags --libs --static tavhls)"
# GLib's user-database calls draw linker warnings about static glibc; they
# are not used here.
"$cc" -static -Wall -Wextra -Werror -o "$work/uri-static" "$work/uri.c" "${static_flags[@]}" 2> "$work/static.log" || {
  cat "$work/static.log"
  echo "FAIL: the fully static link failed"
  exit 1
}
"$work/uri-static" > /dev/null
if readelf -d "$work/uri-static" 2>/dev/null | grep -q NEEDED; then
  echo "FAIL: the static program needs shared libraries"
  exit 1
fi
echo "installed library builds and runs a C program, linked shared and fully static"
