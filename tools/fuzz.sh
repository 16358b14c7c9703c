#!/usr/bin/env bash
# Fuzzes every libFuzzer target of a fuzz build for a bounded time, starting from its seed corpus.
set -euo pipefail
dir=${1:?build directory}
seconds=${2:-60}
for exe in "$dir"/fuzz/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  corpus=$(cat "$exe.corpus")
  work=$(mktemp -d)
  echo "fuzz: $(basename "$exe") for ${seconds}s"
  "$exe" -max_total_time="$seconds" -print_final_stats=1 "$work" "$corpus"
  rm -rf "$work"
done
