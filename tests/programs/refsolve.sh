#!/bin/sh
# refsolve: modes, the option's position, argument and standard-input
# references, line trimming and lines of any length. Every run must exit 0
# and leave standard error empty (no memory report).
set -u
R="$BIN_DIR/refsolve/refsolve"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0

# run NAME EXPECTED-FILE [ARG...] < input: compares standard output exactly.
# (Not in a pipeline, so that the failure count survives.)
run() {
    name=$1 expected=$2
    shift 2
    "$R" "$@" >"$T/out" 2>"$T/err"
    rc=$?
    if [ $rc -ne 0 ]; then echo "FAIL $name: exit status $rc"; failures=$((failures + 1)); fi
    if [ -s "$T/err" ]; then echo "FAIL $name: standard error:"; cat "$T/err"; failures=$((failures + 1)); fi
    if ! cmp -s "$expected" "$T/out"; then
        echo "FAIL $name:"; diff "$expected" "$T/out" | head -20; failures=$((failures + 1))
    fi
}
# expect TEXT: writes the expected output (printf format, no arguments).
expect() { printf "$1" >"$T/expected"; }

# No argument: the usage line only; standard input is left alone.
expect "Usage: $R [-base URI] URI ...\n"
echo "http://a/" >"$T/in"
run usage "$T/expected" <"$T/in"

# Without a base, each argument is parsed and printed; errors show the
# argument untrimmed. "-base" after the first position is a reference.
expect 'a\n-base\nb\nhttp://[::1]:8/p?q#f\na%%zz  : error 5\n'
run parse-arguments "$T/expected" a -base b 'http://[::1]:8/p?q#f' 'a%zz ' </dev/null

# "-base" alone: standard input is parsed, not resolved.
expect '../g\n'
echo '../g' >"$T/in"
run base-without-value "$T/expected" -base <"$T/in"

# "-base" and a value: standard input is resolved against it; a line that
# cannot be resolved gives the marker.
expect 'http://a/g\n::ERROR::\nhttp://a/b/c\n'
printf '../g\n%%zz\n\n' >"$T/in"
run resolve-lines "$T/expected" --base http://a/b/c <"$T/in"

# "-base", a value and references: the arguments are resolved and standard
# input is not read; a null resolution prints the marker there too.
expect 'dir/other.dtd\n::ERROR::\ndir/-x\n'
echo 'unread' >"$T/in"
run resolve-arguments "$T/expected" -base dir/doc.xml other.dtd 'a%zz' -x <"$T/in"

# Trimming: line feed, carriage return, spaces and tabs at the end only;
# blank and empty lines are inputs; the error line shows the trimmed line.
expect '%%20%%20a%%20b\n\n\n%%zz : error 5\nlast\n'
printf '  a b\t\r\n\n \t \r\n%%zz \t\r\nlast' >"$T/in"
run trim "$T/expected" -base <"$T/in"

# Empty standard input: no output.
: >"$T/expected"
run empty-input "$T/expected" -base </dev/null

# Lines of any length are single inputs: 1021 and 1022 bytes (around the
# line buffer's size), 1500, around the first growth, and 100 000 bytes.
long() { head -c "$1" /dev/zero | tr '\0' "$2"; }
for n in 1021 1022 1023 1500 4095 4096 100000; do
    { long $n a; echo; echo b; } >"$T/in"
    { long $n a; echo; echo b; } >"$T/expected"
    run "line-$n" "$T/expected" -base <"$T/in"
done
{ long 100000 c; printf '\r\n'; } >"$T/in"
{ printf 'http://h/'; long 100000 c; echo; } >"$T/expected"
run resolve-long-line "$T/expected" -base http://h/ <"$T/in"

if [ $failures -ne 0 ]; then echo "$failures failures"; exit 1; fi
echo "refsolve: all cases pass"
