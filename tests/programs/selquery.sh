# selquery: options and their two passes, the sample document, query files
# (trimming, headers, lines of any length), messages, the document given
# with -i, and the exit status, which is 0 in every case.
. "$(dirname "$0")/lib.inc"
Q="$BIN_DIR/selquery/selquery"
F="$FIXTURES/selquery"
cd "$WORK"
cp "$F/sample.xml" "$F/doc.xml" "$F/invalid.xml" "$F/queries.txt" "$F/more.txt" .

# check NAME OUT ERR: standard output and error exactly, status 0.
check() { expect_out "$1" "$2"; expect_err "$1" "$3"; expect_rc0 "$1"; }

usage() {
    printf 'Usage : %s [--debug] [--copy] stringsorfiles ...\n\tParse the XPath strings and output the result of the parsing\n\t--debug : dump a debug version of the result\n\t--valid : switch on DTD support in the parser\n\t--xptr : expressions are XPointer expressions\n\t--expr : debug XPath expressions only\n\t--input filename : or\n\t-i filename      : read the document from filename\n\t--file : or\n\t-f     : read queries from files, args\n' "$1"
}

# The usage text when no argument is handled, whatever the options.
usage "$Q" >usage.expected
for args in "" "--xptr" "--debug --expr" "-" "--copy" "-input" "--i" "-file" "--f" "-i doc.xml"; do
    run usage "$Q" $args
    checks=$((checks + 1)); cmp -s usage.expected "$WORK/usage.out" || fail "usage with '$args'"
    expect_err usage ""; expect_rc0 usage
done
# --valid applies to the sample document, which has no DTD: the library
# says so; still the usage text.
run usage-valid "$Q" --valid
expect_out_file usage-valid usage.expected
expect_err usage-valid "(document):2:1: validity error: the document has no document type declaration to validate against\n"
"$BIN_DIR/tests/noargv" "$Q" >noargv.out 2>noargv.err; echo $? >noargv.rc
expect_rc0 noargv
usage "(null)" >usage.expected
usage "" >usage-empty.expected
checks=$((checks + 1)); cmp -s usage.expected noargv.out || cmp -s usage-empty.expected noargv.out ||
    fail "usage with an empty argument vector"

# Expressions as arguments: one dump each, nothing around them.
run expressions "$Q" '//title' '/EXAMPLE/@*' 'count(//p)' 'string(//chapter[last()]/p)' '//image/@href | /' \
    'id("x")' '//chapter[p[contains(., "3")]]/title/text()' '1 div 0 > 1'
expect_out_file expressions "$F/expressions.out"; expect_err expressions ""; expect_rc0 expressions
# The context node is the root element.
run context "$Q" 'name(.)' 'count(chapter)' 'name(..)'
check context 'STRING "EXAMPLE"\nNUMBER 5\nSTRING ""\n' ""

# The built-in sample is the 28-line document of sample.xml, byte for byte
# in what XPath can see of it.
for e in 'string(/)' '//node()' '//@*' 'count(//node())' '//text()[1]'; do
    run builtin "$Q" "$e"
    run file "$Q" -i sample.xml "$e"
    expect_same_out builtin file
done
run whole "$Q" 'string(/)'
{ printf 'STRING "'; head -n 27 sample.xml | tail -n +2 | sed -e 's/<[^>]*>//g' -e 's/&amp;/\&/g' | awk '{ printf "%s\\n", $0 }'; printf '"\n'; } >whole.expected
expect_out_file whole whole.expected

# --debug and --expr change nothing in the output.
run plain "$Q" '//chapter[1]/*' 'count(//*)'
run debug "$Q" --debug '//chapter[1]/*' 'count(//*)'
run expr "$Q" '//chapter[1]/*' -expr 'count(//*)'
expect_same_out plain debug; expect_same_out plain expr

# An empty argument is an expression (an empty one: an error).
run empty "$Q" ''
check empty 'OBJECT null\n' 'XPath error at offset 0: expected an expression, found the end of the expression\n  \n  ^\n'

# XPointer: every kind of pointer, the option before or after the
# pointers (it applies to all of them); --expr is moot; the context is the
# root node, not the root element.
run xptr "$Q" --xptr 'i2' 'element(/1/1)' 'xpointer(string-range(//item, "o")[2])' 'nothing' \
    -i doc.xml 'xmlns(d=urn:none)xpointer(/d:doc)element(i1)' 'xpointer(start-point(id("i2")))'
expect_out_file xptr "$F/xptr.out"; expect_err xptr ""; expect_rc0 xptr
run xptr-after "$Q" -i doc.xml 'i2' 'element(/1/1)' 'xpointer(string-range(//item, "o")[2])' 'nothing' \
    'xmlns(d=urn:none)xpointer(/d:doc)element(i1)' 'xpointer(start-point(id("i2")))' --expr -xptr
expect_same_out xptr xptr-after; expect_err xptr-after ""
run xptr-context "$Q" --xptr 'xpointer(self::node())' 'xpointer(EXAMPLE/@prop1)'
check xptr-context 'LOCATIONSET 1\n  1 DOCUMENT\nLOCATIONSET 1\n  1 ATTRIBUTE "prop1" = "zelvo is great"\n' ""
# Errors: a syntax error gives no result; a part that fails is reported
# and the next one is tried; here() has no here node in selquery.
run xptr-errors "$Q" --xptr 'xpointer(/' 'a b' 'xpointer(here())element(/1)' 'xpointer(origin())'
check xptr-errors 'OBJECT null\nOBJECT null\nLOCATIONSET 1\n  1 ELEMENT "EXAMPLE" "\\n  \\n   Welcome to Zelvo\\n  \\n  \\n   The Lin"...\nLOCATIONSET 0\n' \
    'XPointer error at offset 10: expected ")" to close the pointer part xpointer(, found the end of the pointer\n  xpointer(/\n            ^\nXPointer error at offset 1: expected "(" after the scheme name (a shorthand pointer is an NCName alone), found " "\n  a b\n   ^\nXPointer error at offset 9: here() needs the node that holds the pointer, and the context has none\n  xpointer(here())element(/1)\n           ^\nXPointer error at offset 9: origin() needs the node where the traversal began, and the context has none\n  xpointer(origin())\n           ^\n'
# Pointers in query files, with the header before each dump.
printf 'xpointer(//chapter[3]/title)\n  element(/1/2)\t\n' >pointers.txt
run xptr-file "$Q" -f --xptr pointers.txt
check xptr-file '\n========================\nExpression: xpointer(//chapter[3]/title)\nLOCATIONSET 1\n  1 ELEMENT "title" "Chapter 3"\n\n========================\nExpression:   element(/1/2)\nOBJECT null\n' \
    'XPointer error at offset 0: expected a shorthand pointer (an NCName) or a pointer part, found " "\n    element(/1/2)\n  ^\n'

# Query files: blank lines skipped, trailing white space dropped, leading
# kept; a header before each dump; two files in turn; no argument is an
# expression with -f.
run files "$Q" -f queries.txt more.txt
expect_out_file files "$F/files.out"; expect_err files ""; expect_rc0 files
# The option after the files; the files in the order given.
run order "$Q" more.txt --file queries.txt
{ tail -n 4 "$F/files.out"; head -n 14 "$F/files.out"; } >order.expected
expect_out_file order order.expected; expect_err order ""

# A query file that cannot be opened: the message, the next file, no usage.
run missing "$Q" -f missing.txt more.txt
check missing '\n========================\nExpression: string(/EXAMPLE/head/title)\nSTRING "Welcome to Zelvo"\n' \
    'Cannot open missing.txt for reading\n'

# Lines of any length are read whole and evaluated once: around the
# 4499-byte read and far beyond.
sum() { printf '1'; i=1; while [ "$i" -lt "$1" ]; do printf '+1'; i=$((i + 1)); done; }
for n in 2249 2250 2251 2500 50000; do
    sum "$n" >long.txt; echo >>long.txt
    run "long-$n" "$Q" -f long.txt
    { printf '\n========================\nExpression: '; sum "$n"; printf '\nNUMBER %s\n' "$n"; } >long.expected
    expect_out_file "long-$n" long.expected; expect_err "long-$n" ""
done
# A last line without a line feed counts.
printf 'count(//chapter)' >nolf.txt
run nolf "$Q" -f nolf.txt
check nolf '\n========================\nExpression: count(//chapter)\nNUMBER 5\n' ""

# The document from a file; a name that begins with "-"; the last -i wins;
# "-i" last: the sample again; -i followed by -f names a file "-f".
cp doc.xml ./-doc.xml
run input "$Q" -i doc.xml 'string(id("i2"))'
check input 'STRING "two"\n' ""
run dash-name "$Q" --input -doc.xml 'count(//item)'
check dash-name 'NUMBER 2\n' ""
run two-inputs "$Q" -i sample.xml -i doc.xml 'count(//item)'
check two-inputs 'NUMBER 2\n' ""
run input-last "$Q" -i doc.xml 'count(//chapter)' -i
check input-last 'NUMBER 5\n' ""
cp doc.xml ./-f
run input-f "$Q" -i -f more.txt
check input-f '\n========================\nExpression: string(/EXAMPLE/head/title)\nSTRING ""\n' ""

# Documents that cannot be loaded are reported by the library; the
# expressions still run, on no document.
: >empty.xml
printf '<a><b></a>\n' >broken.xml
mkdir dir.xml
run no-file "$Q" -i missing.xml '1 + 1' '/'
check no-file 'NUMBER 2\nOBJECT null\n' \
    'cannot open missing.xml: No such file or directory\nXPath error at offset 0: there is no context node (the context has no document)\n  /\n  ^\n'
run empty-file "$Q" -i empty.xml '2'
check empty-file 'NUMBER 2\n' 'empty.xml:1:1: no element found\n'
run broken "$Q" -i broken.xml '3'
check broken 'NUMBER 3\n' 'broken.xml:1:9: mismatched tag: expected </b>, found </a>\n'
run directory "$Q" -i dir.xml '4'
check directory 'NUMBER 4\n' 'cannot read dir.xml: Is a directory\n'

# --valid: a valid document gives no message, an invalid one its errors.
run valid "$Q" --valid -i doc.xml 'count(//item)'
check valid 'NUMBER 2\n' ""
run invalid "$Q" -i invalid.xml -valid 'count(//item)'
expect_out invalid 'NUMBER 2\n'; expect_rc0 invalid
checks=$((checks + 1)); grep -q '^invalid.xml:1:.*validity error' "$WORK/invalid.err" || fail "invalid: no validity error"

finish
