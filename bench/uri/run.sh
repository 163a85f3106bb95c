#!/bin/sh
# `refsolve -base` over a million references on standard input against the
# same resolutions with bare uriparser (bench_uri_bare), in the same run.
# Prints both times (best of several alternating runs) and their ratio.
# Usage: sh bench/uri/run.sh [BUILD_DIR]   (default build/bench)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/bench}
refsolve="$build/refsolve/refsolve"
bare="$build/bench/uri/bench_uri_bare"
for p in "$refsolve" "$bare"; do
    [ -x "$p" ] || { echo "bench uri: $p is missing; build with the bench preset" >&2; exit 1; }
done
base='http://example.org/a/b/c/d;p?q'
data="$here/../data"
input="$data/uri-references.txt"
runs=${RUNS:-5}

# A million references, the same every time: the kinds of RFC 3986 section
# 5.4 (relative paths with dot segments, absolute paths, network paths,
# queries, fragments, other schemes) with varying names and depths.
if [ ! -s "$input" ]; then
    mkdir -p "$data"
    awk 'BEGIN {
        srand(3986);
        n = split("g ./g g/ ../g ../../g ../../../../g /g //host/g ?y g?y #s g#s g;x?y#s . .. ./ ../ g/./h g/../h /./g /../g mailto:u@h https://h:8080/p/q?r=1#f g.. .g", kinds, " ");
        for (i = 0; i < 1000000; i++) {
            k = kinds[int(rand() * n) + 1];
            segs = "";
            depth = int(rand() * 4);
            for (d = 0; d < depth; d++) segs = segs "seg" int(rand() * 1000) "/";
            if (k ~ /^(\/\/|[a-z]+:|[?#])/) print k; else print segs k "x" i % 97;
        }
    }' >"$input"
fi

now() { date +%s%N; }
best_ours= best_bare=
r=0
while [ $r -lt "$runs" ]; do
    t0=$(now); "$refsolve" -base "$base" <"$input" >"$data/uri-ours.out"; t1=$(now)
    "$bare" "$base" <"$input" >"$data/uri-bare.out"; t2=$(now)
    ours=$((t1 - t0)) theirs=$((t2 - t1))
    if [ -z "$best_ours" ] || [ $ours -lt $best_ours ]; then best_ours=$ours; fi
    if [ -z "$best_bare" ] || [ $theirs -lt $best_bare ]; then best_bare=$theirs; fi
    r=$((r + 1))
done

if ! cmp -s "$data/uri-ours.out" "$data/uri-bare.out"; then
    echo "bench uri: the two programs disagree:" >&2
    diff "$data/uri-ours.out" "$data/uri-bare.out" | head -10 >&2
fi
awk -v o="$best_ours" -v b="$best_bare" 'BEGIN {
    printf "bench uri: refsolve -base %.3f s, bare uriparser %.3f s, ratio %.2f (target <= 1.2)\n", o / 1e9, b / 1e9, o / b
}'
