#!/bin/sh
# Runs every fuzz target over its committed corpus, then over inputs of the
# fuzzer's own making, RUNS inputs in all. By convention each folder
# fuzz/<area>/ with a CMakeLists.txt builds fuzz_<area>, keeps its seeds in
# fuzz/<area>/corpus/ and, when it has one, a dictionary fuzz/<area>/<area>.dict;
# a folder without a target or without seeds fails the run.
# Usage: sh fuzz/run.sh [BUILD_DIR [RUNS]]   (default build/fuzz, 20000)
# The committed corpus is only read: new inputs go to BUILD_DIR/corpus-<area>/,
# the fuzzer's output to BUILD_DIR/fuzz-<area>.log, a crashing input to
# BUILD_DIR/crash-<area>-*.
here=$(dirname "$0")
build=${1:-build/fuzz}
runs=${2:-20000}
status=0
for dir in "$here"/*/; do
    dir=${dir%/}
    [ -f "$dir/CMakeLists.txt" ] || continue
    area=$(basename "$dir")
    target="$build/fuzz/$area/fuzz_$area"
    corpus="$dir/corpus"
    if [ ! -x "$target" ]; then
        echo "fuzz $area: FAILED, $target was not built (fuzz/$area/ must build fuzz_$area)"
        status=1
        continue
    fi
    if [ -z "$(ls -A "$corpus" 2>/dev/null)" ]; then
        echo "fuzz $area: FAILED, no committed seeds in $corpus"
        status=1
        continue
    fi
    work="$build/corpus-$area"
    log="$build/fuzz-$area.log"
    rm -rf "$work"
    mkdir -p "$work"
    set -- -runs="$runs" -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$build/crash-$area-"
    [ -f "$dir/$area.dict" ] && set -- "$@" -dict="$dir/$area.dict"
    start=$(date +%s)
    if "$target" "$@" "$work" "$corpus" >"$log" 2>&1; then
        seeds=$(ls "$corpus" | wc -l)
        echo "fuzz $area: passed, $seeds seeds and $runs runs in $(($(date +%s) - start)) s," \
             "$(ls "$work" | wc -l) new inputs kept"
    else
        echo "fuzz $area: FAILED after $(($(date +%s) - start)) s ($(grep -m 1 'INFO: Seed:' "$log"));" \
             "the end of $log:"
        tail -n 40 "$log"
        status=1
    fi
done
exit $status
