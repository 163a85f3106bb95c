#!/bin/sh
# The tree benchmark: xmlParseFile + xmlFreeDoc of the generated document
# against bare expat and pugixml, in one run.
# Usage: sh bench/tree/run.sh [BUILD_DIR]   (default build/bench)
build=${1:-build/bench}
exe="$build/bench/tree/bench_tree"
if [ ! -x "$exe" ]; then
    echo "bench/tree: $exe is not built" >&2
    exit 1
fi
echo "== tree: xmlParseFile + xmlFreeDoc"
"$exe"
