# md2man.awk: turns a manual page written in the small plain-text format of
# man/*.md into roff for man(7). POSIX awk, no extension.
#
#   awk -v version=0.1 -f md2man.awk evtrace.1.md >evtrace.1
#
# The format, line by line:
#
#   % NAME SECTION DATE     the first line: the page's title (.TH)
#   # HEADING               a section (.SH); in NAME, "name - what" gives
#                           the "name \- what" line that whatis reads
#   ## Heading              a subsection (.SS)
#   text                    a paragraph, filled; a blank line ends it
#   TERM                    a tagged paragraph (.TP): the term on a line
#   : text                  of its own, its text on the next, after ": "
#   - text                  a bullet item
#     text                  (two spaces) continues the item or tagged
#                           paragraph above; after a blank line, a new
#                           paragraph of that item
#   ```                     a literal block between two fence lines,
#                           printed as it is; lines beginning with "$ "
#                           (commands) in bold
#
# The text is set left-aligned and never hyphenated. Inline, in text: `code` in bold (its "-" kept as a minus sign, so that
# options read as typed), *word* in italics. Backslashes and a "." or "'"
# at the start of a line are escaped, so no text can become a request.
BEGIN {
    if (version == "") version = "0"
    kind = ""           # the block being collected: "pp", "tp", "bullet" or "ip"
    text = ""           # its text, lines joined by spaces
    term = ""           # the term of a tagged paragraph
    last = ""           # the item ("tp" or "bullet") that a blank line ended
    fresh = 1           # nothing written since the last heading
    literal = 0         # inside a fence
    section = ""
}

# The text of a block of filled text, inline markup turned into fonts.
function inline(s,    out, i, c, code, em) {
    out = ""; code = 0; em = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "`") {
            out = out (code ? "\\fR" : "\\fB"); code = !code
        } else if (c == "*" && !code && (em || substr(s, i + 1, 1) ~ /[^ ]/)) {
            out = out (em ? "\\fR" : "\\fI"); em = !em
        } else if (c == "\\") {
            out = out "\\e"
        } else if (c == "-" && code) {
            out = out "\\-"
        } else {
            out = out c
        }
    }
    if (code) fail("a code span is not closed: " s)
    if (em) fail("an emphasis is not closed: " s)
    return out
}

# A line of a literal block: escaped, never filled.
function verbatim(s,    out, i, c) {
    out = ""
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\") out = out "\\e"
        else if (c == "-") out = out "\\-"
        else out = out c
    }
    return out
}

# Writes one output line of text, guarded against reading as a request.
function emit(s) {
    if (s ~ /^[.']/) s = "\\&" s
    print s
    fresh = 0
}

function request(s) { print s }

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

function add(s) { text = (text == "") ? trim(s) : text " " trim(s) }

# Writes the block being collected, if any.
function flush(    line) {
    if (kind == "") return
    line = inline(text)
    if (kind == "pp") {
        if (!fresh) request(".PP")
        if (section == "NAME") sub(/ - /, " \\- ", line)
    } else if (kind == "tp") {
        request(".TP")
        emit(inline(term))
    } else if (kind == "bullet") {
        request(".IP \\(bu 2")
    } else if (kind == "ip") {
        request(last == "bullet" ? ".IP \"\" 2" : ".IP")
    }
    emit(line)
    kind = ""; text = ""; term = ""
}

function fail(msg) {
    printf "%s:%d: %s\n", FILENAME, FNR, msg > "/dev/stderr"
    failed = 1
    exit 1
}

NR == 1 {
    if ($1 != "%" || NF < 4) fail("the first line must be: % NAME SECTION DATE")
    manual = ($3 ~ /^1/) ? "User Commands" : ($3 ~ /^3/) ? "Library Functions Manual" : ""
    source = FILENAME; sub(/.*\//, "", source)
    print ".\\\" Made from man/" source " by md2man.awk: edit that file, not this one."
    printf ".TH %s %s %s \"xmllib %s\" \"%s\"\n", toupper($2), $3, $4, version, manual
    # Left-aligned, without hyphenation: names and options stay whole.
    request(".nh"); request(".ad l")
    next
}

literal {
    if ($0 ~ /^```/) {
        request(".fi"); request(".RE")
        literal = 0
        next
    }
    if ($0 ~ /^\$ /) print "\\fB" verbatim($0) "\\fR"
    else if ($0 ~ /^[.']/) print "\\&" verbatim($0)
    else print verbatim($0)
    next
}

/^```/ {
    flush(); last = ""
    if (!fresh) request(".PP")
    request(".RS 4"); request(".nf")
    literal = 1; fresh = 0
    next
}

/^#+ / {
    flush(); last = ""
    level = index($0, " ") - 1
    title = trim(substr($0, level + 2))
    if (title ~ /"/) fail("a heading cannot hold a double quote")
    if (level == 1) { request(".SH \"" title "\""); section = title }
    else if (level == 2) request(".SS \"" title "\"")
    else fail("only # and ## headings")
    fresh = 1
    next
}

/^[ \t]*$/ {
    if (kind == "tp" || kind == "bullet") last = kind
    else if (kind != "ip") last = ""
    flush()
    next
}

/^: / {
    if (kind != "pp") fail("\": \" without a term line before it")
    t = text; kind = ""; text = ""
    flush()
    kind = "tp"; term = t; add(substr($0, 3))
    next
}

/^- / {
    flush(); last = ""
    kind = "bullet"; add(substr($0, 3))
    next
}

/^  / && (kind == "tp" || kind == "bullet" || kind == "ip") { add($0); next }

/^  / && kind == "" && last != "" { kind = "ip"; add($0); next }

{
    if (kind != "pp") { flush(); last = ""; kind = "pp" }
    add($0)
}

END {
    if (failed) exit 1
    if (literal) fail("a literal block is not closed")
    flush()
}
