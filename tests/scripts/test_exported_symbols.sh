#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The shared library exports exactly what the installed headers declare:
# the names of the functions and variables declared in them (read from the
# preprocessed headers, so a new declaration needs no change here) are the
# names in the dynamic symbol table (nm -D --defined-only).  Its soname is
# libtavhls.so.TAVHLS_SOVERSION.  The client library, when it is built,
# likewise exports exactly what its header (include/tavhls-client/) declares.
set -euo pipefail
: "${BUILD_DIR:?}" "${CMAKE_COMMAND:=cmake}" "${TAVHLS_SOVERSION:?}"
cc=${CC_COMMAND:-cc}
if [ -n "${TAVHLS_SANITIZE:-}" ]; then
  echo "skipped: a sanitizer build's library also exports the sanitizer's hooks"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$work/prefix" > /dev/null
include=$work/prefix/include
lib=$(find "$work/prefix" -name "libtavhls.so.*.*" -type f | head -n 1)
[ -n "$lib" ] || { echo "FAIL: the shared library is not installed"; exit 1; }

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libtavhls.so.$TAVHLS_SOVERSION" ]; then
  echo "FAIL: soname '$soname', not libtavhls.so.$TAVHLS_SOVERSION"
  exit 1
fi

read -r -a glib <<< "$(pkg-config --cflags glib-2.0)"

# declared HEADER_ROOT: the functions and variables declared by the headers
# under HEADER_ROOT/tavhls/, one a line.
declared() {
local root=$1
# Every installed header in one translation unit, preprocessed as C with its
# line markers, so that the text that comes from the installed headers (and
# not from GLib's) can be told apart.
(cd "$root" && find tavhls -name '*.h' | sort | sed 's/.*/#include <&>/') > "$work/all.c"
"$cc" -E -std=c11 -I"$root" -I"$include" "${glib[@]}" "$work/all.c" > "$work/all.i"

# Top-level declarations of the installed headers: each statement that ends
# with ";" outside braces and parentheses, without the attributes, skipping
# typedefs, type definitions and static (inline) functions; directives such
# as the #pragma lines of GLib's macros are left out.  A function's
# name stands before its first "("; a variable's is the last word.
awk -v dir="$root/tavhls/" '
  /^# [0-9]+ "/ {
    file = $3; gsub(/"/, "", file)
    ours = index(file, dir) == 1
    next
  }
  /^[ \t]*#/ { next }
  ours { text = text " " $0 }
  END {
    # Drop __attribute__ ((...)) with its nested parentheses.
    while ((i = index(text, "__attribute__")) > 0) {
      j = i + length("__attribute__"); depth = 0; started = 0
      for (; j <= length(text); j++) {
        c = substr(text, j, 1)
        if (c == "(") { depth++; started = 1 }
        else if (c == ")") { depth--; if (started && depth == 0) break }
      }
      text = substr(text, 1, i - 1) " " substr(text, j + 1)
    }
    braces = 0; parens = 0; statement = ""
    for (k = 1; k <= length(text); k++) {
      c = substr(text, k, 1)
      statement = statement c
      if (c == "{") braces++
      else if (c == "}") {
        braces--
        # The end of a function body; a type definition goes on to its ";".
        if (braces == 0 && parens == 0 && statement !~ /^[ \t]*(typedef|struct|enum|union)[^A-Za-z0-9_]/)
          statement = ""
      }
      else if (c == "(") parens++
      else if (c == ")") parens--
      else if (c == ";" && braces == 0 && parens == 0) {
        declare(statement); statement = ""
      }
    }
  }
  function declare(s,   name) {
    gsub(/^[ \t]+|[ \t;]+$/, "", s)
    if (s == "" || s ~ /^(typedef|static)[ \t]/ || s ~ /[{}]/) return
    if (s ~ /\(/) {
      name = substr(s, 1, index(s, "(") - 1)
      gsub(/[ \t*]+$/, "", name)
      sub(/.*[^A-Za-z0-9_]/, "", name)
    } else {
      name = s
      sub(/\[.*$/, "", name)
      sub(/.*[^A-Za-z0-9_]/, "", name)
    }
    if (name != "") print name
  }
' "$work/all.i" | sort -u
}

# compare ROOT LIBRARY: the library's dynamic symbols are the declarations
# of the headers under ROOT.
compare() {
  local root=$1 lib=$2
  declared "$root" > "$work/declared"
  nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u > "$work/exported"
  [ -s "$work/declared" ] || { echo "FAIL: no declarations found in the headers under $root"; exit 1; }
  if ! diff -u --label "declared in the installed headers" --label "exported by $(basename "$lib")" \
      "$work/declared" "$work/exported"; then
    echo "FAIL: the dynamic symbol table of $(basename "$lib") differs from the declarations (- only declared, + only exported)"
    exit 1
  fi
  echo "$(basename "$lib") exports the $(wc -l < "$work/declared") functions and variables its headers declare, and nothing else"
}

compare "$include" "$lib"
client=$(find "$work/prefix" -name "libtavhls-client.so.*.*" -type f | head -n 1)
if [ -n "$client" ]; then
  client_soname=$(readelf -d "$client" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  if [ "$client_soname" != "libtavhls-client.so.$TAVHLS_SOVERSION" ]; then
    echo "FAIL: soname '$client_soname', not libtavhls-client.so.$TAVHLS_SOVERSION"
    exit 1
  fi
  compare "$include/tavhls-client" "$client"
fi
