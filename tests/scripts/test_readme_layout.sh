#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The README's "Layout" section describes the tree as it is: every folder of
# the sources, tools, tests, benchmarks and fuzz targets, and every source
# file of the libraries, tools, benchmarks and fuzz targets, is named there
# (as `name` or `folder/`), and nothing it names in backquotes as a path is
# missing from the tree.
set -euo pipefail
: "${SOURCE_DIR:?}"
cd "$SOURCE_DIR"

section=$(awk '/^## Layout/ { on = 1; next } /^## / && on { exit } on' README.md)
[ -n "$section" ] || { echo "FAIL: README.md has no \"## Layout\" section"; exit 1; }
# What the section names, one per line: each `...` span, split at spaces
# and commas so that `a.cpp`, `b.cpp` lists count too.
named=$(grep -oE '`[^`]+`' <<< "$section" | tr -d '`"' | tr ' ,' '\n\n' | sed '/^$/d' | sort -u)
tracked=$(git ls-files)
is_named() {
  grep -qxF -- "$1" <<< "$named"
}
# A file is named by its name, its path, or the end of its path
# ("tav/core.h" for platform/tav/core.h).
file_is_named() {
  local path=$1 entry
  while IFS= read -r entry; do
    [ "$entry" = "$path" ] || [[ "$path" == */"$entry" ]] && return 0
  done <<< "$named"
  return 1
}

status=0
# Folders: each must be named by its path from the root ("ext/hls/read/").
# Data folders (corpora, regressions, test playlists, expected outputs) are
# part of the folder that holds them.
while IFS= read -r dir; do
  if ! is_named "$dir/"; then
    echo "FAIL: folder $dir/ is not named in the README's Layout section"
    status=1
  fi
done < <(git ls-files -- ext platform tools tests bench fuzz scripts cmake docs |
  xargs -n1 dirname | sort -u |
  grep -vE '^(fuzz/(corpus|regressions)|tests/inspect/(cases|playlists|hostile|baseline))(/|$)')

# Source files of the code folders: named by their file name, or by their
# path when two share a name.
while IFS= read -r file; do
  if ! file_is_named "$file"; then
    echo "FAIL: $file is not named in the README's Layout section"
    status=1
  fi
done < <(git ls-files -- ext platform tools bench fuzz | grep -E '\.(c|cpp|h|in|map)$' |
  grep -vE '^fuzz/(corpus|regressions)/')

# Every path-like name (with a "/" or a source file's ending) exists: a
# folder by its path, a file by its path or the end of one.  Names of a
# pattern (NAME) stand for many.
while IFS= read -r name; do
  case $name in
    *NAME*) continue ;;
    */) [ -d "${name%/}" ] && continue ;;
    *) grep -qE -- "(^|/)${name//./\\.}\$" <<< "$tracked" && continue ;;
  esac
  echo "FAIL: the README's Layout section names $name, which is not in the tree"
  status=1
done < <(grep -E '/|\.(c|cpp|h|in|map|sh|md|1)$' <<< "$named")

[ "$status" -eq 0 ] && echo "the README's Layout section names every folder and source file"
exit "$status"
