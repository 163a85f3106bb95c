#!/bin/sh
# Runs every area's benchmark: bench/<area>/run.sh BUILD_DIR.
# Usage: sh bench/run.sh [BUILD_DIR]   (default build/bench)
here=$(dirname "$0")
build=${1:-build/bench}
status=0
for script in "$here"/*/run.sh; do
    [ -f "$script" ] || continue
    sh "$script" "$build" || status=1
done
exit $status
