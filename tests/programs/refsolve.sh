# refsolve: modes, the option's position, argument and standard-input
# references, line trimming and lines of any length. Every run must exit 0
# and leave standard error empty (no memory report).
. "$(dirname "$0")/lib.inc"
R="$BIN_DIR/refsolve/refsolve"
cd "$WORK"

# check NAME TEXT: standard output is TEXT, standard error empty, status 0.
check() { expect_out "$1" "$2"; expect_err "$1" ""; expect_rc0 "$1"; }

# No argument: the usage line only; standard input is left alone.
echo "http://a/" >in
run usage "$R" <in
check usage "Usage: $R [-base URI] URI ...\n"
# An empty argument vector: the kernel may hand over one empty name.
"$BIN_DIR/tests/noargv" "$R" >noargv.out 2>noargv.err; echo $? >noargv.rc
expect_rc0 noargv
grep -qx 'Usage: \((null)\)\{0,1\} \[-base URI\] URI \.\.\.' noargv.out || fail "noargv: no usage line"

# Without a base, each argument is parsed and printed; errors show the
# argument untrimmed. "-base" after the first position is a reference.
run parse-arguments "$R" a -base b 'http://[::1]:8/p?q#f' 'a%zz ' </dev/null
check parse-arguments 'a\n-base\nb\nhttp://[::1]:8/p?q#f\na%%zz  : error 5\n'

# "-base" alone: standard input is parsed, not resolved.
echo '../g' >in
run base-without-value "$R" -base <in
check base-without-value '../g\n'

# "-base" and a value: standard input is resolved against it; a line that
# cannot be resolved gives the marker.
printf '../g\n%%zz\n\n' >in
run resolve-lines "$R" --base http://a/b/c <in
check resolve-lines 'http://a/g\n::ERROR::\nhttp://a/b/c\n'

# "-base", a value and references: the arguments are resolved and standard
# input is not read; a null resolution prints the marker there too.
echo 'unread' >in
run resolve-arguments "$R" -base dir/doc.xml other.dtd 'a%zz' -x <in
check resolve-arguments 'dir/other.dtd\n::ERROR::\ndir/-x\n'

# Trimming: line feed, carriage return, spaces and tabs at the end only;
# blank and empty lines are inputs; the error line shows the trimmed line;
# a last line without a line feed counts.
printf '  a b\t\r\n\n \t \r\n%%zz \t\r\nlast' >in
run trim "$R" -base <in
check trim '%%20%%20a%%20b\n\n\n%%zz : error 5\nlast\n'

# Empty standard input: no output.
run empty-input "$R" -base </dev/null
check empty-input ''

# Lines of any length are single inputs: 1021 and 1022 bytes (around the
# line buffer's size), 1500, around the first growth, and 100 000 bytes.
long() { head -c "$1" /dev/zero | tr '\0' "$2"; }
for n in 1021 1022 1023 1500 4095 4096 100000; do
    { long $n a; echo; echo b; } >in
    run "line-$n" "$R" -base <in
    expect_out_file "line-$n" in; expect_err "line-$n" ""
done
{ long 100000 c; printf '\r\n'; } >in
{ printf 'http://h/'; long 100000 c; echo; } >expected-long
run resolve-long-line "$R" -base http://h/ <in
expect_out_file resolve-long-line expected-long

finish
