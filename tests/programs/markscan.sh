# markscan: options and their interplay, usage, messages, push chunking,
# SAX mode, re-encoded output read back.
. "$(dirname "$0")/lib.inc"
M="$BIN_DIR/markscan/markscan"
F="$FIXTURES/markscan"
cd "$WORK"
cp "$F/page.html" page.html

usage() {
    printf 'Usage : %s [--debug] [--copy] [--copy] HTMLfiles ...\n\tParse the HTML files and output the result of the parsing\n\t--debug : dump a debug tree of the in-memory document\n\t--copy : used to test the internal copy implementation\n\t--sax : debug the sequence of SAX callbacks\n\t--repeat : parse the file 100 times, for timing\n\t--noout : do not print the result\n\t--push : use the push mode parser\n\t--encode encoding : output in the given encoding\n' "$1"
}

# Usage when no file is handled.
usage "$M" >usage.expected
for args in "" "--debug --push" "-" "--encode UTF-8" "-missing-file"; do
    run usage "$M" $args
    checks=$((checks + 1)); cmp -s usage.expected "$WORK/usage.out" || fail "usage with '$args'"
    expect_err usage ""; expect_rc0 usage
done
"$BIN_DIR/tests/noargv" "$M" >noargv.out 2>noargv.err; echo $? >noargv.rc
# With no argv[0] the name is the placeholder; kernels that supply an empty
# argv[0] themselves give the empty name.
usage "(null)" >usage.expected
usage "" >usage-empty.expected
checks=$((checks + 1)); cmp -s usage.expected noargv.out || cmp -s usage-empty.expected noargv.out ||
    fail "usage with an empty argument vector"

# Tree mode: the page printed back, pull and push alike, with or without a copy.
run pull "$M" page.html
expect_out_file pull "$F/page.out"; expect_err pull ""; expect_rc0 pull
run push "$M" --push page.html
expect_same_out pull push
run copy "$M" page.html --copy
expect_same_out pull copy
run pushcopy "$M" -copy -push page.html
expect_same_out pull pushcopy
run debug "$M" page.html --debug
expect_out_file debug "$F/page.debug"
run debugcopy "$M" --debug --copy page.html
expect_same_out debug debugcopy
run debugencode "$M" --debug --encode ISO-8859-1 page.html
expect_same_out debug debugencode

# --encode: the last value wins; without a value it is unset.
run encodelast "$M" page.html --encode ISO-8859-1 --encode
expect_same_out pull encodelast
run encodevalue "$M" --encode --debug page.html
expect_out encodevalue ""
expect_err encodevalue "htmlSaveFileEnc: unknown encoding --debug\n"

# Nothing printed with --noout, also with a copy; nothing left allocated.
run noout "$M" --noout --copy page.html
expect_out noout ""; expect_err noout ""

# --repeat multiplies; files count file arguments, not runs.
printf '<p>x' >small.html
run repeat "$M" --repeat small.html -repeat
checks=$((checks + 1)); [ "$(grep -c '^<html>' "$WORK/repeat.out")" = 200 ] || fail "repeat twice: not 200 runs"
run twice "$M" small.html small.html
checks=$((checks + 1)); [ "$(grep -c '^<html>' "$WORK/twice.out")" = 2 ] || fail "the same file twice"

# Files that give no document.
: >empty.html
run emptypush "$M" --push empty.html
expect_out emptypush ""; expect_err emptypush "Could not parse empty.html\n"
run missing "$M" missing.html
expect_out missing ""; expect_err missing "Could not parse missing.html\n"
run missingpush "$M" --push missing.html
expect_err missingpush "Could not parse missing.html\n"
run emptyarg "$M" ""
expect_err emptyarg "Could not parse \n"
mkdir dir
run dir "$M" dir
expect_err dir "Could not parse dir\n"
run emptypull "$M" empty.html
expect_out emptypull "<html><head></head><body></body></html>\n"
printf '<b>' >three.html
run three "$M" --push three.html
expect_out three "<html><head></head><body><b></b></body></html>\n"

# SAX mode.
run sax "$M" --sax page.html
expect_out_file sax "$F/page.sax"; expect_err sax ""
# Every event kind through the markscan variant's encoder: an apostrophe in
# a value, non-ASCII text cut at 30 encoded bytes, a value of more than 39
# encoded bytes printed whole, raw text as cdata.
cp "$F/sax.html" sax.html
run saxkinds "$M" --sax sax.html
expect_out_file saxkinds "$F/sax.sax"
run saxkindspush "$M" --sax --push sax.html
expect_same_out saxkinds saxkindspush
run saxpush "$M" --sax --push page.html
expect_same_out sax saxpush
run saxopts "$M" --sax --debug --copy --encode UTF-16LE page.html
expect_same_out sax saxopts
run saxnoout "$M" --sax --noout page.html
expect_out saxnoout ""
run saxmissing "$M" --sax --push missing.html empty.html
expect_out saxmissing ""; expect_err saxmissing ""
run saxrepeat "$M" --sax --repeat small.html
checks=$((checks + 1)); [ "$(grep -c '^SAX.endDocument()' "$WORK/saxrepeat.out")" = 100 ] || fail "sax repeat: not 100 traces"
checks=$((checks + 1)); grep -q 'returned non-NULL' "$WORK/saxrepeat.out" && fail "a SAX parse kept a document"

# Re-encoded output decodes to the same document when read back (up to the
# newline that ends the output): the trees are compared, with the names of
# the encodings left out.
printf '<!DOCTYPE html><meta charset="utf-8"><title>Caf\303\251</title><p title="\342\202\254 &amp; \345\206\206">\303\251 \342\202\254 \345\206\206 \360\237\230\200</p>' >text.html
"$M" --encode UTF-8 text.html | head -c -1 >reference.html
"$M" --debug reference.html | sed 's/"charset" = "[^"]*"/charset=X/; /url "/d; /encoding "/d' >back-expected.txt
for enc in UTF-8 ISO-8859-1 windows-1252 Shift_JIS EUC-JP UTF-16LE latin1 utf-16be; do
    "$M" --encode "$enc" text.html >"enc-$enc.html" 2>"enc-$enc.err"
    checks=$((checks + 1)); [ -s "enc-$enc.err" ] && fail "$enc: $(cat "enc-$enc.err")"
    case "$enc" in [Uu][Tt][Ff]-16*) cut=2 ;; *) cut=1 ;; esac
    head -c -$cut "enc-$enc.html" >"trim-$enc.html"
    "$M" --debug "trim-$enc.html" | sed 's/"charset" = "[^"]*"/charset=X/; /url "/d; /encoding "/d' >"back-$enc.txt"
    checks=$((checks + 1)); cmp -s back-expected.txt "back-$enc.txt" || { fail "$enc does not read back"; diff back-expected.txt "back-$enc.txt"; }
done
checks=$((checks + 1)); grep -q 'charset="windows-1252"' enc-latin1.html || fail "latin1 output does not name windows-1252"
checks=$((checks + 1)); grep -q '&#20870;' enc-ISO-8859-1.html || fail "a character outside windows-1252 is not a reference"
checks=$((checks + 1)); grep -q '&#8364;' enc-Shift_JIS.html || fail "the euro sign is not a reference in Shift_JIS"

finish
