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
named=$(grep -oE '`[^`]+`' <<< "$section" | tr -d '`' | tr ' ,' '\n\n' | sed '/^$/d' | sort -u)
is_named() {
  grep -qxF -- "$1" <<< "$named"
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
  base=$(basename "$file")
  if ! is_named "$base" && ! is_named "$file"; then
    echo "FAIL: $file is not named in the README's Layout section"
    status=1
  fi
done < <(git ls-files -- ext platform tools bench fuzz | grep -E '\.(c|cpp|h|in|map)$' |
  grep -vE '^fuzz/(corpus|regressions)/')

# Every path-like name (with a "/" or a source file's ending) exists.
while IFS= read -r name; do
  case $name in
    */) [ -d "${name%/}" ] && continue ;;
    */*) [ -e "$name" ] && continue ;;
    *) git ls-files | grep -q -- "/$name\$\|^$name\$" && continue ;;
  esac
  echo "FAIL: the README's Layout section names $name, which is not in the tree"
  status=1
done < <(grep -E '/|\.(c|cpp|h|in|map|sh|md|1)$' <<< "$named")

[ "$status" -eq 0 ] && echo "the README's Layout section names every folder and source file"
exit "$status"
