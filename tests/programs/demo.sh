# samples/demo.sh: every command it echoes, pasted back into a shell, runs
# the same program on the same arguments and prints what the demo showed.
. "$(dirname "$0")/lib.inc"
DEMO="$(cd "$(dirname "$0")/../../samples" && pwd)/demo.sh"

run demo sh "$DEMO" "$BIN_DIR"
expect_rc0 demo
expect_grep demo '^\$ .*refsolve'

# Replays each "$ " line through sh -c, rebuilding the demo's output.
: >"$WORK/replay.out"
grep '^\$ ' "$WORK/demo.out" | sed 's/^\$ //' >"$WORK/commands"
while IFS= read -r command; do
    printf '$ %s\n' "$command"
    sh -c "$command"
    echo
done <"$WORK/commands" >"$WORK/replay.out" 2>/dev/null
expect_same_out demo replay

# The refsolve line quotes its ";", "?" and "#" (the shell would end the
# command at ";" and drop "#s" as a comment).
expect_grep demo "^\\$ .*refsolve -base 'http://a/b/c/d;p?q' g ../g '?y' '#s'\$"

finish
