#!/usr/bin/env bash
# Formats the client library (p4/) with the tree's .clang-format.
#   tools/format.sh          rewrites the files in place
#   tools/format.sh --check  changes nothing; lists the files that would
#                            change and fails when there are any
# CLANG_FORMAT names the program (default: clang-format-14, else
# clang-format); the settings are written for version 14.
# Generated files (p4/i18n/cvttables.cc, made by gen_charset_tables.py) are
# left as their generator wrote them.  Common/ and Source/ are not formatted:
# they keep a style of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cf=${CLANG_FORMAT:-}
if [ -z "$cf" ]; then
  if command -v clang-format-14 >/dev/null; then cf=clang-format-14; else cf=clang-format; fi
fi

files() {
  find p4 \( -name '*.cc' -o -name '*.c' -o -name '*.h' \) ! -name cvttables.cc -print0 | sort -z
}

case "${1:-}" in
  "")
    files | xargs -0 "$cf" -i --style=file
    ;;
  --check)
    changed=0
    while IFS= read -r -d '' f; do
      if ! "$cf" --style=file "$f" | cmp -s "$f" -; then
        echo "$f"
        changed=1
      fi
    done < <(files)
    exit $changed
    ;;
  *)
    echo "usage: tools/format.sh [--check]" >&2
    exit 2
    ;;
esac
