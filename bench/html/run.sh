#!/bin/sh
# HTML parsing speed: markscan against gumbo on the same files, in the same
# run. Corpus: the real pages of Debian's cppreference-doc-en-html (when
# installed) and one large generated page. Prints the ratios (ours/gumbo).
# Usage: sh bench/html/run.sh BUILD_DIR
build=${1:-build/bench}
here=$(dirname "$0")
M="$build/markscan/markscan"
G="$build/bench/html/bench_html_gumbo_parse"
data="$here/../data"
mkdir -p "$data"
S="$build/bench/html/bench_html_gen_shape"
[ -x "$M" ] && [ -x "$G" ] && [ -x "$S" ] || { echo "html bench: build the bench preset first (markscan, gumbo_parse, gen_shape)"; exit 1; }

# The median wall time of three runs of a command, in seconds.
median() {
    for run in 1 2 3; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        echo $((end - start))
    done | sort -n | sed -n 2p | awk '{ printf "%.3f", $1 / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

page="$data/generated.html"
[ -f "$page" ] || "$build/bench/html/bench_html_gen_page" 30 >"$page"
corpus=/usr/share/cppreference/doc/html
list="$data/corpus.txt"
if [ -d "$corpus" ]; then
    find "$corpus" -name '*.html' | sort >"$list"
else
    echo "html bench: $corpus is absent (apt-get install cppreference-doc-en-html); the real-page rows are skipped"
    : >"$list"
fi

echo "html parse: markscan --noout vs gumbo (wall seconds, median of 3)"
ours=$(median "$M" --noout "$page"); theirs=$(median "$G" 1 "$page")
echo "  generated page ($(wc -c <"$page") bytes): ours $ours, gumbo $theirs, ratio $(ratio "$ours" "$theirs") (target <= 0.25)"
if [ -s "$list" ]; then
    n=$(wc -l <"$list")
    ours=$(median xargs -a "$list" "$M" --noout); theirs=$(median xargs -a "$list" "$G" 1)
    echo "  $n real pages: ours $ours, gumbo $theirs, ratio $(ratio "$ours" "$theirs") (target <= 0.25)"
    # --repeat: 100 parses of each of the first 100 pages, tree and SAX modes.
    head -100 "$list" >"$data/corpus100.txt"
    ours=$(median xargs -a "$data/corpus100.txt" "$M" --noout --repeat)
    sax=$(median xargs -a "$data/corpus100.txt" "$M" --sax --noout --repeat)
    theirs=$(median xargs -a "$data/corpus100.txt" "$G" 100)
    echo "  100 pages x 100: markscan --noout --repeat $ours, --sax --noout --repeat $sax, gumbo $theirs"
    echo "    ratios: tree $(ratio "$ours" "$theirs"), sax $(ratio "$sax" "$theirs")"
fi

# Not a timing: every real page written in each target encoding and read
# back must give the same tree, or be refused when it cannot be written.
R="$build/bench/html/bench_html_encoding_roundtrip"
if [ -s "$list" ] && [ -x "$R" ]; then
    echo "html encoding round trip over the real pages (passed, refused, failed per target)"
    "$R" "" --pages "$list" | sed 's/^/  /'
fi

# One element with many attributes, at two sizes: linear work doubles from
# the first size to the second (growth about 2), quadratic work
# quadruples (about 4).
small=50000
large=100000
echo "html one element, many attributes: markscan at N = $small and $large (wall seconds, median of 3)"
for shape in attributes merge ark; do
    "$S" $shape $small >"$data/shape-$shape-small.html"
    "$S" $shape $large >"$data/shape-$shape-large.html"
    for mode in --noout "--noout --copy"; do
        [ "$mode" = "--noout --copy" ] && [ $shape != attributes ] && continue
        a=$(median "$M" $mode "$data/shape-$shape-small.html")
        b=$(median "$M" $mode "$data/shape-$shape-large.html")
        echo "  $shape ($mode): $a, $b, growth $(ratio "$b" "$a") (linear about 2, quadratic about 4)"
    done
done
