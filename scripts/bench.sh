#!/usr/bin/env bash
# Runs every benchmark of a build directory; each comparison with a
# reference prints its own "ratio NAME VALUE" line.
set -euo pipefail
dir="$1"
status=0
for b in "$dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 || status=1
done
exit $status
