# evtrace: options, modes, messages, chunking and bad input.
. "$(dirname "$0")/lib.inc"
E="$BIN_DIR/evtrace/evtrace"
F="$FIXTURES/evtrace"
cd "$WORK"

# The trace of a sample with every kind of event, pull and push alike.
run pull "$E" "$F/sample.xml"
expect_out_file pull "$F/sample.trace"
expect_err pull ""
expect_rc0 pull
run push "$E" "$F/sample.xml" -push
expect_same_out pull push
run push2 "$E" --push "$F/sample.xml"
expect_same_out pull push2
run counted "$E" -debug --copy -recover "$F/sample.xml" --debug
expect_same_out pull counted

# No files: nothing printed, status 0.
run none "$E"
expect_out none ""; expect_err none ""; expect_rc0 none
run onlyopts "$E" -push --speed -debug
expect_out onlyopts ""; expect_err onlyopts ""; expect_rc0 onlyopts
"$BIN_DIR/tests/noargv" "$E" >noargv.out 2>noargv.err; echo $? >noargv.rc
expect_out noargv ""; expect_rc0 noargv

# A missing file: two results in pull mode (the trace pass's fatalError
# names the reason), one in speed mode, and one message on the error
# channel in push mode.
run missing "$E" missing.xml
expect_out missing "xmlSAXUserParseFile returned error 100\nSAX.fatalError: cannot open missing.xml: No such file or directory\nxmlSAXUserParseFile returned error 100\n"
expect_err missing ""
run speedmissing "$E" -speed missing.xml
expect_out speedmissing "xmlSAXUserParseFile returned error 100\n"
run pushmissing "$E" -push missing.xml
expect_out pushmissing ""
expect_err pushmissing "Cannot read file missing.xml\n"
run pushspeed "$E" -speed -push missing.xml
expect_out pushspeed ""
expect_err pushspeed "Cannot read file missing.xml\n"

# Words that are not options are neither options nor files.
run notopts "$E" -PUSH -pushx - --Speed missing.xml
expect_out notopts "xmlSAXUserParseFile returned error 100\nSAX.fatalError: cannot open missing.xml: No such file or directory\nxmlSAXUserParseFile returned error 100\n"
# The empty argument is a file name.
run emptyarg "$E" ""
expect_out emptyarg "xmlSAXUserParseFile returned error 100\nSAX.fatalError: cannot open : No such file or directory\nxmlSAXUserParseFile returned error 100\n"

# A directory: read errors, never silence.
mkdir dir
run dirpull "$E" dir
expect_out dirpull "xmlSAXUserParseFile returned error 101\nSAX.fatalError: cannot read dir: Is a directory\nxmlSAXUserParseFile returned error 101\n"
run dirpush "$E" -push dir
expect_out dirpush ""
expect_err dirpush "Cannot read file dir\n"

# Speed mode prints nothing for a good file, one result for a bad one.
printf '<r><a>x</r>' >bad.xml
run speed "$E" -speed "$F/sample.xml" bad.xml
expect_out speed "xmlSAXUserParseFile returned error 7\n"
expect_err speed ""

# A rejected document: the trace with its fatal error, then the result, in
# both modes, and the same file twice is handled twice.
run badpull "$E" bad.xml
expect_out badpull "xmlSAXUserParseFile returned error 7\nSAX.setDocumentLocator()\nSAX.startDocument()\nSAX.startElement(r)\nSAX.startElement(a)\nSAX.characters(x, 1)\nSAX.fatalError: bad.xml:1:10: mismatched tag: expected </a>, found </r>\nSAX.endDocument()\nxmlSAXUserParseFile returned error 7\n"
run badpush "$E" -push bad.xml bad.xml
expect_out badpush "SAX.setDocumentLocator()\nSAX.startDocument()\nSAX.startElement(r)\nSAX.startElement(a)\nSAX.characters(x, 1)\nSAX.fatalError: bad.xml:1:10: mismatched tag: expected </a>, found </r>\nSAX.endDocument()\nxmlSAXUserParseFile returned error 7\nSAX.setDocumentLocator()\nSAX.startDocument()\nSAX.startElement(r)\nSAX.startElement(a)\nSAX.characters(x, 1)\nSAX.fatalError: bad.xml:1:10: mismatched tag: expected </a>, found </r>\nSAX.endDocument()\nxmlSAXUserParseFile returned error 7\n"

# Small files in push mode: 1 to 4 bytes go whole into the context.
printf '<r/>' >four.xml
run four "$E" -push four.xml
expect_out four "SAX.setDocumentLocator()\nSAX.startDocument()\nSAX.startElement(r)\nSAX.endElement(r)\nSAX.endDocument()\n"
printf '<r />' >five.xml
run five "$E" -push five.xml
expect_out five "SAX.setDocumentLocator()\nSAX.startDocument()\nSAX.startElement(r)\nSAX.endElement(r)\nSAX.endDocument()\n"
: >empty.xml
run emptypush "$E" -push empty.xml
expect_out emptypush ""; expect_err emptypush ""
run emptypull "$E" empty.xml
expect_out emptypull "xmlSAXUserParseFile returned error 3\nSAX.setDocumentLocator()\nSAX.startDocument()\nSAX.fatalError: empty.xml:1:1: no element found\nSAX.endDocument()\nxmlSAXUserParseFile returned error 3\n"

# Hostile input: clear fatal errors, status 0, nothing left allocated.
{
    printf '<!DOCTYPE r [<!ENTITY a0 "lollollollollollollollollollol">'
    i=1; while [ $i -le 9 ]; do
        p=$((i - 1)); printf '<!ENTITY a%d "&a%d;&a%d;&a%d;&a%d;&a%d;&a%d;&a%d;&a%d;&a%d;&a%d;">' $i $p $p $p $p $p $p $p $p $p $p
        i=$((i + 1))
    done
    printf ']><r>&a9;</r>'
} >laughs.xml
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "<a>"; for (i = 0; i < 1000000; i++) printf "</a>" }' >deep.xml
{ printf '<r a="'; head -c 100000000 /dev/zero | tr '\0' x; printf '"/>'; } >bigattr.xml
printf '<r>\377\376</r>' >invalid.xml
printf '<r>a\000b</r>' >nul.xml
printf '<r>&undeclared;</r>' >undeclared.xml
printf '<r><a b="1">text' >truncated.xml
for doc in laughs deep bigattr invalid nul undeclared truncated; do
    for mode in "" -push; do
        run "$doc$mode" "$E" $mode "$doc.xml"
        expect_rc0 "$doc$mode"
        expect_grep "$doc$mode" "^SAX.fatalError: $doc.xml:[0-9]*:[0-9]*: "
        expect_grep "$doc$mode" "^xmlSAXUserParseFile returned error [1-9]"
        expect_err "$doc$mode" ""
    done
done
expect_grep laughs "amplif"
expect_grep deep "nested deeper"
expect_grep bigattr "longer than the limit"

finish
