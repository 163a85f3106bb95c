# The manual pages: each one built renders with man(1) without a warning,
# and every example of the programs' pages, run as it is written, prints
# what the page shows. The examples run in a folder holding the files of
# tests/fixtures/man, with the programs of BIN_DIR first on the PATH;
# standard error must stay empty unless the command redirects it.
. "$(dirname "$0")/lib.inc"
SRC="$(cd "$(dirname "$0")/../.." && pwd)"

checks=$((checks + 1))
ls "$SRC"/man/*.[1-9].md >/dev/null 2>&1 || fail "no manual page sources in $SRC/man"
for source in "$SRC"/man/*.[1-9].md; do
    page=$(basename "$source" .md)
    roff="$BIN_DIR/man/$page"
    checks=$((checks + 1))
    if [ ! -f "$roff" ]; then fail "$page was not built ($roff)"; continue; fi
    MANWIDTH=80 man --warnings -l "$roff" >"$WORK/$page.txt" 2>"$WORK/$page.warnings"
    [ -s "$WORK/$page.warnings" ] && { fail "$page: man warns:"; head -20 "$WORK/$page.warnings"; }
    checks=$((checks + 1))
    for heading in NAME SYNOPSIS DESCRIPTION EXAMPLES "SEE ALSO"; do
        grep -q "^$heading\$" "$WORK/$page.txt" || fail "$page: no $heading section in what man renders"
    done
done

# Splits the literal blocks of a page that begin with a command ("$ ") into
# one file per command, NAME.cmd, and the lines after it, NAME.expected.
mkdir "$WORK/examples"
for source in "$SRC"/man/*.1.md; do
    page=$(basename "$source" .1.md)
    awk -v dir="$WORK/examples" -v page="$page" '
        /^```/ { if (inblock) { inblock = 0; if (out) close(out); out = "" } else { inblock = 1; first = 1 }; next }
        !inblock { next }
        first { first = 0; if ($0 !~ /^\$ /) { inblock = 0; next } }
        /^\$ / {
            if (out) close(out)
            n++
            name = dir "/" page "-" (n < 10 ? "0" n : n)
            print substr($0, 3) > (name ".cmd"); close(name ".cmd")
            out = name ".expected"; printf "" > out
            next
        }
        { print > out }
    ' "$source"
done

mkdir "$WORK/run"
cp "$SRC"/tests/fixtures/man/* "$WORK/run/"
PATH="$BIN_DIR/evtrace:$BIN_DIR/markscan:$BIN_DIR/selquery:$BIN_DIR/refsolve:$PATH"
export PATH
count=0
for cmd in "$WORK"/examples/*.cmd; do
    [ -f "$cmd" ] || continue
    name=${cmd%.cmd}
    count=$((count + 1))
    (cd "$WORK/run" && sh -c "$(cat "$cmd")") >"$name.out" 2>"$name.err"
    checks=$((checks + 1))
    cmp -s "$name.expected" "$name.out" || {
        fail "$(basename "$name"): \$ $(cat "$cmd")"
        diff "$name.expected" "$name.out" | head -20
    }
    checks=$((checks + 1))
    [ -s "$name.err" ] && { fail "$(basename "$name"): standard error: $(head -5 "$name.err")"; }
done
checks=$((checks + 1))
for page in evtrace markscan selquery refsolve; do
    ls "$WORK/examples/$page"-*.cmd >/dev/null 2>&1 || fail "$page(1) has no checked example"
done
echo "man: $count example commands run"

finish
