#!/bin/sh
# The XPath benchmark: the queries of bench_xpath over the document of the
# XML benchmark's generator (20 MB by default), our engine against pugixml
# in the same run; then how the shapes that could be quadratic scale with
# the document (bench_xpath --scaling).
# Usage: sh bench/xpath/run.sh [BUILD_DIR]   (default build/bench)
# Environment: BENCH_XPATH_MB (default 20), ROUNDS (default 7), BENCH_XPATH_GROUPS (the
# smaller document of the scaling check, default 5000 groups of 6 elements).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/bench}
exe="$build/bench/xpath/bench_xpath"
gen="$build/bench/xml/bench_xml_gen"
for p in "$exe" "$gen"; do
    if [ ! -x "$p" ] && [ -f "$build/CMakeCache.txt" ]; then
        cmake --build "$build" --target bench_xpath bench_xml_gen >/dev/null
    fi
    [ -x "$p" ] || { echo "bench xpath: $p is missing; build with the bench preset" >&2; exit 1; }
done
mb=${BENCH_XPATH_MB:-20}
data="$here/../data"
doc="$data/xml-${mb}mb.xml"
mkdir -p "$data"
if [ ! -s "$doc" ] || [ "$gen" -nt "$doc" ]; then
    "$gen" "$doc" "$mb"
fi
echo "== xpath: queries against pugixml"
"$exe" "$doc" "${ROUNDS:-7}"
echo "== xpath: scaling of the shapes that could be quadratic"
"$exe" --scaling "${ROUNDS:-7}"
