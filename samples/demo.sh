#!/bin/sh
# Runs each program that has been built on the bundled samples, showing its output.
BUILD=${1:-build/release}
HERE=$(dirname "$0")
show() {
    echo "\$ $*"
    "$@"
    echo
}
if [ -x "$BUILD/evtrace/evtrace" ]; then
    show "$BUILD/evtrace/evtrace" "$HERE/catalog.xml"
    show "$BUILD/evtrace/evtrace" --push "$HERE/broken.xml"
fi
if [ -x "$BUILD/markscan/markscan" ]; then
    show "$BUILD/markscan/markscan" "$HERE/page.html"
    show "$BUILD/markscan/markscan" --sax "$HERE/page.html"
fi
if [ -x "$BUILD/selquery/selquery" ]; then
    show "$BUILD/selquery/selquery" "//chapter[title = 'Chapter 3']/p" "count(//p)" "string(/EXAMPLE/@prop2)"
    show "$BUILD/selquery/selquery" -i "$HERE/catalog.xml" "//book/@id" "string(id('b2'))"
fi
if [ -x "$BUILD/refsolve/refsolve" ]; then
    show "$BUILD/refsolve/refsolve" -base http://a/b/c/d\;p?q g ../g "?y" "#s"
fi
