#!/bin/sh
# `evtrace --speed FILE` (100 pull parses with the empty table) against the
# same 100 parses with bare expat and no handlers (bench_xml_bare), in the
# same run, on a generated 50 MB document. Prints the median times of
# several alternating runs and their ratio, and the peak resident memory of
# `evtrace --speed`. With BENCH_XML_BIG=1 it also measures that peak on a
# generated 1 GB document (slow: 100 parses of 1 GB).
# Usage: sh bench/xml/run.sh [BUILD_DIR]   (default build/bench)
# Environment: RUNS (default 3), BENCH_XML_MB (default 50),
#              BENCH_XML_BIG (default 0), BENCH_XML_BIG_MB (default 1024).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/bench}
evtrace="$build/evtrace/evtrace"
gen="$build/bench/xml/bench_xml_gen"
bare="$build/bench/xml/bench_xml_bare"
for p in "$evtrace" "$gen" "$bare"; do
    if [ ! -x "$p" ] && [ -f "$build/CMakeCache.txt" ]; then
        cmake --build "$build" --target evtrace bench_xml_gen bench_xml_bare >/dev/null
    fi
    [ -x "$p" ] || { echo "bench xml: $p is missing; build with the bench preset" >&2; exit 1; }
done
runs=${RUNS:-3}
mb=${BENCH_XML_MB:-50}
data="$here/../data"
doc="$data/xml-${mb}mb.xml"
mkdir -p "$data"

# The document is made again when the generator is newer than it.
generate() {
    if [ ! -s "$2" ] || [ "$gen" -nt "$2" ]; then
        "$gen" "$2" "$1"
    fi
}
generate "$mb" "$doc"

now() { date +%s%N; }
# Runs one program on the document; fails loudly if it fails or prints.
timed() {
    t0=$(now)
    out=$("$@" 2>&1) || { echo "bench xml: $* failed: $out" >&2; exit 1; }
    t1=$(now)
    [ -z "$out" ] || { echo "bench xml: $* printed: $out" | head -5 >&2; exit 1; }
    echo $((t1 - t0))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_times="" bare_times=""
r=0
while [ "$r" -lt "$runs" ]; do
    ours_times="$ours_times $(timed "$evtrace" --speed "$doc")"
    bare_times="$bare_times $(timed "$bare" "$doc")"
    r=$((r + 1))
done
ours=$(echo $ours_times | tr ' ' '\n' | median)
theirs=$(echo $bare_times | tr ' ' '\n' | median)
size=$(wc -c <"$doc")
awk -v o="$ours" -v b="$theirs" -v n="$runs" -v s="$size" 'BEGIN {
    printf "bench xml: %.1f MB document, 100 parses, median of %d runs: evtrace --speed %.2f s, bare expat %.2f s, ratio %.3f (target <= 1.10)\n", s / 1e6, n, o / 1e9, b / 1e9, o / b
}'

# Peak resident memory (kB) of one command, from /usr/bin/time.
peak() {
    /usr/bin/time -f '%M' -o "$data/xml-time.out" "$@" >/dev/null 2>&1 || { echo "bench xml: $* failed" >&2; exit 1; }
    tail -n 1 "$data/xml-time.out"
}
if [ -x /usr/bin/time ]; then
    echo "bench xml: peak RSS of evtrace --speed on the ${mb} MB document: $(peak "$evtrace" --speed "$doc") kB (target: flat, < 16384 kB)"
    echo "bench xml: peak RSS of bare expat on the ${mb} MB document: $(peak "$bare" "$doc") kB"
    if [ "${BENCH_XML_BIG:-0}" = 1 ]; then
        bigmb=${BENCH_XML_BIG_MB:-1024}
        big="$data/xml-${bigmb}mb.xml"
        generate "$bigmb" "$big"
        echo "bench xml: peak RSS of evtrace --speed on the ${bigmb} MB document: $(peak "$evtrace" --speed "$big") kB (target: flat, < 16384 kB)"
    else
        echo "bench xml: the 1 GB memory step is skipped; run with BENCH_XML_BIG=1"
    fi
    rm -f "$data/xml-time.out"
else
    echo "bench xml: /usr/bin/time is absent; peak memory not measured"
fi

# Shapes where a quadratic path would show: each at two sizes, with the
# ratio of their times next to the ratio of their sizes.
shapes="$build/bench/xml/bench_xml_shapes"
if [ ! -x "$shapes" ] && [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" --target bench_xml_shapes >/dev/null
fi
if [ -x "$shapes" ]; then
    "$shapes" "$runs"
else
    echo "bench xml: $shapes is missing; build with the bench preset" >&2
    exit 1
fi
