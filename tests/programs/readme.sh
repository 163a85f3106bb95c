# README.md: every example command (a line "$ " at the start of a literal
# block), run from the top of the tree with the programs of BIN_DIR first on
# the PATH, prints what the README shows, and nothing on standard error.
. "$(dirname "$0")/lib.inc"
SRC="$(cd "$(dirname "$0")/../.." && pwd)"
PATH="$BIN_DIR/evtrace:$BIN_DIR/markscan:$BIN_DIR/selquery:$BIN_DIR/refsolve:$PATH"
export PATH

mkdir "$WORK/examples"
split_examples "$SRC/README.md" "$WORK/examples" readme
run_examples "$WORK/examples" "$SRC"
checks=$((checks + 1))
for prog in evtrace markscan selquery refsolve; do
    grep -qw "$prog" "$WORK"/examples/*.cmd || fail "README.md has no example of $prog"
done
echo "readme: $examples example commands run"

finish
