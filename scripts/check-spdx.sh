#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Every source file of the tree starts with the licence's SPDX line: on its
# first line, or on its second after a "#!" or "<?xml" line.  Source files
# are the C and C++ sources and headers, CMake files, shell scripts (by name
# or by their "#!" line), templates (*.in), the Makefile, the man page, the
# fuzz dictionary, the valgrind suppressions and the analysers' settings;
# not the playlists, fuzz inputs, expected outputs or Markdown documents.
#   scripts/check-spdx.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
id='SPDX-License-Identifier: LGPL-2.1-or-later'

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  list() { git ls-files --cached --others --exclude-standard; }
else
  list() { find . -type f ! -path './.git/*' ! -path './build*' | sed 's|^\./||'; }
fi

is_source() {
  case $1 in
    fuzz/corpus/* | fuzz/regressions/* | tests/inspect/cases/* | tests/inspect/playlists/* | \
      tests/inspect/hostile/*) return 1 ;;
    *.c | *.h | *.cpp | *.cc | *.hpp | *.cmake | */CMakeLists.txt | CMakeLists.txt | *.in | *.sh | \
      *.py | Makefile | *.1 | *.dict | *.supp | *.cfg | .clang-tidy | .gitignore) return 0 ;;
  esac
  head -c 2 "$1" 2> /dev/null | grep -q '^#!'
}

checked=0
missing=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  is_source "$file" || continue
  checked=$((checked + 1))
  first=$(head -n 1 "$file")
  case $first in
    '#!'* | '<?xml'*) top=$(sed -n 2p "$file") ;;
    *) top=$first ;;
  esac
  if [[ $top != *"$id"* ]]; then
    echo "missing SPDX line at the top: $file"
    missing=$((missing + 1))
  fi
done < <(list | sort -u)

if [ "$missing" -gt 0 ]; then
  echo "spdx: $missing of $checked source files lack '$id'"
  exit 1
fi
echo "spdx: all $checked source files carry '$id'"
