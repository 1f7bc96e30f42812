#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The installed headers as a program meets them:
# - each compiles on its own as C11 and as C++17 with
#   -Wall -Wextra -Werror -pedantic, included as <tavhls/NAME> with only the
#   prefix's include directory, and as <NAME> with the flags of tavhls.pc;
# - m3u8.h, the umbrella, brings in every other installed header (the topic
#   headers, the version header, the core layer);
# - the public macros compile warning-free with -Wold-style-cast in C++
#   (tests/headers/macros.cpp uses each, and must name every macro the
#   installed headers define, include guards aside).
set -euo pipefail
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}" "${CMAKE_COMMAND:=cmake}"
cc=${CC_COMMAND:-cc}
cxx=${CXX_COMMAND:-c++}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$work/prefix" > /dev/null
include=$work/prefix/include
[ -f "$include/tavhls/m3u8.h" ] || { echo "FAIL: tavhls/m3u8.h is not installed"; exit 1; }
pc=$(find "$work/prefix" -name tavhls.pc | head -n 1)
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
read -r -a glib <<< "$(pkg-config --cflags glib-2.0)"
read -r -a tavhls_flags <<< "$(pkg-config --cflags tavhls)"
warnings=(-Wall -Wextra -Werror -pedantic)

headers=$(cd "$include/tavhls" && find . -name '*.h' | sed 's|^\./||' | sort)
failed=0
compile() {
  local what=$1; shift
  if ! "$@" -fsyntax-only 2> "$work/log"; then
    echo "FAIL: $what"
    cat "$work/log"
    failed=1
  fi
}
for header in $headers; do
  # A header of macros alone would leave an empty C translation unit.
  printf '#include <tavhls/%s>\ntypedef int header_test_unit;\n' "$header" > "$work/prefixed.c"
  printf '#include <%s>\ntypedef int header_test_unit;\n' "$header" > "$work/plain.c"
  cp "$work/prefixed.c" "$work/prefixed.cpp"
  cp "$work/plain.c" "$work/plain.cpp"
  compile "<tavhls/$header> as C11" "$cc" -std=c11 "${warnings[@]}" -I"$include" "${glib[@]}" "$work/prefixed.c"
  compile "<tavhls/$header> as C++17" "$cxx" -std=c++17 "${warnings[@]}" -I"$include" "${glib[@]}" "$work/prefixed.cpp"
  compile "<$header> as C11 with tavhls.pc" "$cc" -std=c11 "${warnings[@]}" "${tavhls_flags[@]}" "$work/plain.c"
  compile "<$header> as C++17 with tavhls.pc" "$cxx" -std=c++17 "${warnings[@]}" "${tavhls_flags[@]}" "$work/plain.cpp"
done

# The client library's header, installed apart (include/tavhls-client/),
# compiles the same way, beside the parser's headers it includes.
if [ -d "$include/tavhls-client/tavhls" ]; then
  for header in $(cd "$include/tavhls-client/tavhls" && find . -name '*.h' | sed 's|^\./||' | sort); do
    printf '#include <tavhls/%s>\ntypedef int header_test_unit;\n' "$header" > "$work/client.c"
    cp "$work/client.c" "$work/client.cpp"
    compile "client <tavhls/$header> as C11" "$cc" -std=c11 "${warnings[@]}" \
      -I"$include/tavhls-client" -I"$include" "${glib[@]}" "$work/client.c"
    compile "client <tavhls/$header> as C++17" "$cxx" -std=c++17 "${warnings[@]}" \
      -I"$include/tavhls-client" -I"$include" "${glib[@]}" "$work/client.cpp"
  done
fi

# The umbrella reaches every installed header: the files of its line
# markers under the prefix are all of them.
printf '#include <tavhls/m3u8.h>\n' > "$work/umbrella.c"
if "$cc" -E -std=c11 -I"$include" "${glib[@]}" "$work/umbrella.c" > "$work/umbrella.i" 2> "$work/log"; then
  reached=$(sed -n 's|^# [0-9]* "'"$include"'/tavhls/\([^"]*\)".*|\1|p' "$work/umbrella.i" | sort -u)
  missing=$(comm -23 <(echo "$headers") <(echo "$reached"))
  if [ -n "$missing" ]; then
    echo "FAIL: <tavhls/m3u8.h> does not include the installed headers:" $missing
    failed=1
  fi
else
  echo "FAIL: <tavhls/m3u8.h> does not preprocess"
  cat "$work/log"
  failed=1
fi

# GLib's own headers hold C casts, so GLib comes in as a system directory,
# as CMake's imported targets give it.
macros=$SOURCE_DIR/tests/headers/macros.cpp
glib_system=()
for flag in "${glib[@]}"; do
  case $flag in -I*) glib_system+=(-isystem "${flag#-I}") ;; *) glib_system+=("$flag") ;; esac
done
compile "the public macros under -Wold-style-cast" "$cxx" -std=c++17 "${warnings[@]}" -Wold-style-cast \
  -Wcast-qual -I"$include" "${glib_system[@]}" "$macros"

defined=$(cd "$include/tavhls" && grep -hoE '^#[[:space:]]*define[[:space:]]+[A-Za-z_][A-Za-z0-9_]*' $headers |
  awk '{print $NF}' | grep -vE '_H$' | sort -u)
for macro in $defined; do
  if ! grep -qw "$macro" "$macros"; then
    echo "FAIL: tests/headers/macros.cpp does not use the public macro $macro"
    failed=1
  fi
done

[ "$failed" -eq 0 ] || exit 1
echo "$(echo "$headers" | wc -w) installed headers compile alone as C11 and C++17, all reached from m3u8.h;" \
  "$(echo "$defined" | wc -w) public macros compile with -Wold-style-cast"
