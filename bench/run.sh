#!/bin/sh
# Runs every benchmark built under <build dir>/bench: the executables named
# bench_* in its subfolders. Each prints its own ratios against its peers.
build=${1:-build/bench}
status=0
for exe in "$build"/bench/*/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" || status=1
done
exit $status
