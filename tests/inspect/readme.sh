#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Keeps README.md true: its walkthrough is built and run, and the tool's
# output it shows is the tool's output.
#   readme.sh c-code README OUT [SECTION]   the ```c blocks of SECTION
#                                        ("## Using the library" by
#                                        default), in order, as one C file
#   readme.sh example README PROGRAM [SECTION]
#                                        PROGRAM's output is that section's
#                                        ```text block
#   readme.sh tool README TOOL DIR [SECTION]
#                                        each ```text block of SECTION ("##
#                                        Inspecting playlists" by default) is
#                                        "$ tavhls-inspect ARGS" and what TOOL
#                                        ARGS prints in DIR; a block that ends
#                                        with "$ echo $?" and a number shows
#                                        the exit status too (0 otherwise)
#   readme.sh statements README SECTION OUT
#                                        the ```c blocks of "## SECTION" as
#                                        the body of a C program's main
#   readme.sh cmake README CMAKELISTS    each ```cmake block of "## Adopting
#                                        tavhls" stands, line by line, in
#                                        CMAKELISTS (indentation aside)
#   readme.sh python README PYTHON SECTION [REQUIRES]
#                                        the ```python blocks of SECTION,
#                                        run by PYTHON, print its ```text
#                                        block (exit 77 without PyGObject,
#                                        1 under CI; 77 too while the Python
#                                        statements REQUIRES fail)
#   readme.sh log README TOOL DIR        the ```text block of "## Logging" is
#                                        "$ tavhls-inspect ARGS" and the log
#                                        lines TOOL ARGS writes on standard
#                                        error in DIR (times and source lines
#                                        aside, which vary)
set -euo pipefail
mode=$1 readme=$2

# block SECTION LANGUAGE: the fenced blocks of that language in the section
# (from its "## " heading to the next one), concatenated.
block() {
  awk -v section="$1" -v language="$2" '
    /^## / { inside = index($0, section) == 1 }
    inside && $0 == "```" language { fenced = 1; next }
    fenced && $0 == "```" { fenced = 0; next }
    fenced { print }
  ' "$readme"
}

compare() {
  local what=$1 expected=$2 actual=$3
  if [ ! -s "$expected" ]; then
    echo "FAIL: README.md has no $what block"
    exit 1
  fi
  if ! diff -u "$expected" "$actual"; then
    echo "FAIL: README.md shows another $what than the program prints"
    exit 1
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $mode in
  c-code)
    block "${4:-## Using the library}" c > "$3.new"
    [ -s "$3.new" ] || { echo "README.md has no c blocks" >&2; exit 1; }
    mv "$3.new" "$3"
    ;;
  example)
    block "${4:-## Using the library}" text > "$work/expected"
    "$3" > "$work/actual"
    compare "example output" "$work/expected" "$work/actual"
    echo "the README walkthrough builds and prints what README.md shows"
    ;;
  tool)
    # One file per block: block.1, block.2, ...
    awk -v section="${5:-## Inspecting playlists}" -v out="$work/block" '
      /^## / { inside = index($0, section) == 1 }
      inside && $0 == "```text" { fenced = 1; n++; printf "" > (out "." n); next }
      fenced && $0 == "```" { fenced = 0; next }
      fenced { print > (out "." n) }
    ' "$readme"
    count=0
    while [ -f "$work/block.$((count + 1))" ]; do
      count=$((count + 1))
      block=$work/block.$count
      command=$(head -n 1 "$block")
      case $command in
        '$ tavhls-inspect '*) ;;
        *) echo "FAIL: a tool block does not start with '\$ tavhls-inspect '"; exit 1 ;;
      esac
      read -r -a args <<< "${command#'$ tavhls-inspect '}"
      tail -n +2 "$block" > "$work/expected"
      want_status=0
      if [ "$(tail -n 2 "$work/expected" | head -n 1)" = '$ echo $?' ]; then
        want_status=$(tail -n 1 "$work/expected")
        head -n -2 "$work/expected" > "$work/expected.out"
        mv "$work/expected.out" "$work/expected"
      fi
      status=0
      (cd "$4" && "$3" "${args[@]}") > "$work/actual" || status=$?
      compare "tool output (block $count)" "$work/expected" "$work/actual"
      if [ "$status" != "$want_status" ]; then
        echo "FAIL: tool block $count exits with $status, README.md shows $want_status"
        exit 1
      fi
    done
    [ "$count" -gt 0 ] || { echo "FAIL: README.md has no tool block"; exit 1; }
    echo "README.md shows what the tool prints, in each of its $count blocks"
    ;;
  log)
    block "## Logging" text > "$work/block"
    command=$(head -n 1 "$work/block")
    case $command in
      '$ tavhls-inspect '*) ;;
      *) echo "FAIL: the logging block does not start with '\$ tavhls-inspect '"; exit 1 ;;
    esac
    read -r -a args <<< "${command#'$ tavhls-inspect '}"
    mask='s/^[0-9]+:[0-9]{2}:[0-9]{2}\.[0-9]{9} /TIME /; s/(ext\/hls\/m3u8):[0-9]+:/\1:LINE:/'
    tail -n +2 "$work/block" | sed -E "$mask" > "$work/expected"
    (cd "$4" && "$3" "${args[@]}" 2>&1 >/dev/null) | sed -E "$mask" > "$work/actual"
    compare "log output" "$work/expected" "$work/actual"
    echo "README.md shows the log lines the library writes, with its category"
    ;;
  statements)
    {
      echo '#include <m3u8.h>'
      echo '#include <math.h>'
      echo 'int main (void) {'
      block "## $3" c
      echo 'return 0; }'
    } > "$4.new"
    grep -q . <(block "## $3" c) || { echo "README.md has no c blocks in $3" >&2; exit 1; }
    mv "$4.new" "$4"
    ;;
  cmake)
    # Blocks are separated by a line of their own in the extraction.
    awk -v section="## Adopting tavhls" '
      /^## / { inside = index($0, section) == 1 }
      inside && $0 == "```cmake" { fenced = 1; count++; next }
      fenced && $0 == "```" { fenced = 0; next }
      fenced { print count "\t" $0 }
    ' "$readme" > "$work/blocks"
    [ -s "$work/blocks" ] || { echo "FAIL: README.md has no cmake blocks"; exit 1; }
    sed -E 's/^[[:space:]]+//' "$3" > "$work/cmakelists"
    blocks=$(cut -f1 "$work/blocks" | sort -u)
    for n in $blocks; do
      awk -F'\t' -v n="$n" '$1 == n { sub(/^[^\t]*\t/, ""); print }' "$work/blocks" > "$work/block"
      # The block's lines, one after another, somewhere in the file.
      if ! awk 'NR == FNR { want[++w] = $0; next }
                { line[++l] = $0 }
                END {
                  for (i = 1; i + w - 1 <= l; i++) {
                    for (j = 1; j <= w && line[i + j - 1] == want[j]; j++) ;
                    if (j > w) exit 0
                  }
                  exit 1
                }' "$work/block" "$work/cmakelists"; then
        echo "FAIL: README.md's cmake block $n is not in $3 as it stands:"
        cat "$work/block"
        exit 1
      fi
    done
    echo "README.md's $(echo "$blocks" | wc -w) cmake blocks are what $3 builds"
    ;;
  python)
    if ! "$3" -c 'import gi' 2> /dev/null; then
      echo "PyGObject (python3-gi) is not installed for $3"
      [ -z "${CI:-}" ] || exit 1
      exit 77
    fi
    if [ -n "${5:-}" ] && ! "$3" -c "$5" 2> /dev/null; then
      echo "skipped: the typelib lacks what the example needs: $5"
      exit 77
    fi
    block "$4" python > "$work/example.py"
    [ -s "$work/example.py" ] || { echo "FAIL: README.md has no python block in $4"; exit 1; }
    block "$4" text > "$work/expected"
    "$3" "$work/example.py" > "$work/actual"
    compare "Python example output" "$work/expected" "$work/actual"
    echo "the README's Python example runs and prints what README.md shows"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
