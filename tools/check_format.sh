#!/usr/bin/env bash
# Fails when a C or C++ source under apps/, libs/ or platform/ is not as clang-format (the root's
# .clang-format) writes it; prints the files. Run by ctest, and by hand before a commit:
#   tools/check_format.sh            check
#   tools/check_format.sh --fix      format them in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "clang-format is not installed (make deps installs it)" >&2
  exit 1
fi
mapfile -d '' files < <(find "$root/apps" "$root/libs" "$root/platform" \
  -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" -i
  exit 0
fi
# One file per call, so that parallel reports never interleave.
bad=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c '"$0" --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$format" |
  sort)
if [ -n "$bad" ]; then
  echo "not formatted (tools/check_format.sh --fix formats them):"
  echo "$bad" | sed "s|^$root/|  |"
  exit 1
fi
