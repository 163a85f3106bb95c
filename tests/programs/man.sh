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

# Every option word that a program's usage text names is in its page.
for prog in markscan selquery; do
    checks=$((checks + 1))
    [ -f "$WORK/$prog.1.txt" ] || { fail "$prog.1 was not rendered"; continue; }
    for word in $("$BIN_DIR/$prog/$prog" | grep -oE -- '(^|[[:space:][])--?[a-z]+' | sed 's/^[^-]*//' | sort -u); do
        grep -q -- "$word" "$WORK/$prog.1.txt" || fail "$prog(1) does not name $word, which its usage text names"
    done
done

# The examples of the programs' pages, in a folder of the example files.
mkdir "$WORK/examples" "$WORK/run"
for source in "$SRC"/man/*.1.md; do
    split_examples "$source" "$WORK/examples" "$(basename "$source" .1.md)"
done
cp "$SRC"/tests/fixtures/man/* "$WORK/run/"
PATH="$BIN_DIR/evtrace:$BIN_DIR/markscan:$BIN_DIR/selquery:$BIN_DIR/refsolve:$PATH"
export PATH
run_examples "$WORK/examples" "$WORK/run"
checks=$((checks + 1))
for page in evtrace markscan selquery refsolve; do
    ls "$WORK/examples/$page"-*.cmd >/dev/null 2>&1 || fail "$page(1) has no checked example"
done
echo "man: $examples example commands run"

finish
