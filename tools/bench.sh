#!/usr/bin/env bash
# Runs every benchmark program of a release build; each prints "bench: <name> <value> <unit>" lines.
set -euo pipefail
dir=${1:?build directory}
status=0
for exe in "$dir"/bench/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  "$exe" || { echo "bench: $(basename "$exe") failed" >&2; status=1; }
done
exit $status
