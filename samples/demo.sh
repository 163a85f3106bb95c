#!/bin/sh
# Runs each program that has been built on the bundled samples, showing its output.
# Each command is echoed so that it pastes back into a shell as it is.
BUILD=${1:-build/release}
HERE=$(dirname "$0")
# Prints one word so that a POSIX shell reads it back unchanged: as it is when it holds
# only characters that no shell treats specially, else in single quotes (a single quote
# inside becomes '\'').
quote() {
    case $1 in
    '' | *[!A-Za-z0-9_./:@%+,-]*)
        rest=$1 out=
        while :; do
            case $rest in
            *"'"*) out="$out${rest%%"'"*}'\\''" rest=${rest#*"'"} ;;
            *) break ;;
            esac
        done
        printf "'%s%s'" "$out" "$rest" ;;
    *) printf '%s' "$1" ;;
    esac
}
show() {
    line='$'
    for word in "$@"; do line="$line $(quote "$word")"; done
    printf '%s\n' "$line"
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
    show "$BUILD/selquery/selquery" --xptr -i "$HERE/catalog.xml" b2 'xpointer(string-range(//book, "Caf"))'
fi
if [ -x "$BUILD/refsolve/refsolve" ]; then
    show "$BUILD/refsolve/refsolve" -base 'http://a/b/c/d;p?q' g ../g '?y' '#s'
fi
