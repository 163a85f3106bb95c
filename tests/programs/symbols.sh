# The shared library exports its public interface and nothing else: the
# defined dynamic symbols of libxmllib.so are exactly the functions and
# variables that the public headers declare. The headers are read as C, so a
# header added to xmllib/include/xmllib/ is covered as it is.
. "$(dirname "$0")/lib.inc"
HEADERS="$(cd "$(dirname "$0")/../../xmllib/include/xmllib" && pwd)"
LIB="$BIN_DIR/xmllib/libxmllib.so"

# The names of the functions and variables declared at file scope (outside
# every record, enum and function body) by the C headers given: comments and
# preprocessor lines dropped, then declarations split at ";" and "}". A
# typedef, a record or enum definition, a static or inline function declares
# no symbol of the library.
declared() {
    cat "$@" | awk '
    # Comments and preprocessor lines (with their continuations) go first.
    {
        line = $0
        if (cont) { cont = (line ~ /\\$/); next }
        out = ""
        while (line != "") {
            if (incomment) {
                e = index(line, "*/")
                if (e == 0) { line = ""; break }
                line = substr(line, e + 2); incomment = 0
            } else {
                b = index(line, "/*"); s = index(line, "//")
                if (s > 0 && (b == 0 || s < b)) { out = out substr(line, 1, s - 1); line = ""; break }
                if (b == 0) { out = out line; line = ""; break }
                out = out substr(line, 1, b - 1) " "; line = substr(line, b + 2); incomment = 1
            }
        }
        if (out ~ /^[ \t]*#/) { cont = (out ~ /\\$/); next }
        text = text " " out
    }
    function declaration(s,    name, rest) {
        gsub(/[ \t]+/, " ", s); sub(/^ /, "", s); sub(/ $/, "", s)
        if (s == "" || s ~ /^typedef / || s ~ /(^| )(static|inline)( |$)/ || s ~ /[{}]/) return
        gsub(/__attribute__ *\(\(.*\)\)/, "", s)
        if (s ~ /\(/) {
            rest = substr(s, 1, index(s, "(") - 1)
            if (rest ~ /^ *$/ || substr(s, index(s, "(") + 1) ~ /^ *\*/) {
                # A pointer to a function: extern int (*name)(...).
                rest = substr(s, index(s, "(") + 1); sub(/^ *\* */, "", rest); sub(/[^A-Za-z0-9_].*/, "", rest)
                name = rest
            } else {
                sub(/ +$/, "", rest); name = rest; sub(/.*[^A-Za-z0-9_]/, "", name)
            }
        } else {
            sub(/\[.*/, "", s); name = s; sub(/.*[^A-Za-z0-9_]/, "", name)
        }
        if (name != "") print name
    }
    END {
        # Split at file scope: braces of extern "C" { } do not count.
        n = length(text); depth = 0; stmt = ""; sp = 0
        for (i = 1; i <= n; i++) {
            c = substr(text, i, 1)
            if (c == "{") {
                if (depth == 0 && stmt ~ /extern *"C" *$/) { stack[++sp] = "linkage"; stmt = ""; continue }
                if (depth == 0) body = (stmt ~ /\) *$/)
                stack[++sp] = "block"; depth++
            } else if (c == "}") {
                if (sp > 0 && stack[sp] == "linkage") { sp--; declaration(stmt); stmt = ""; continue }
                sp--; depth--
                if (depth == 0 && body) { stmt = ""; body = 0; continue }
            } else if (c == ";" && depth == 0) {
                declaration(stmt); stmt = ""; continue
            }
            stmt = stmt c
        }
        declaration(stmt)
    }' | sort -u
}

declared "$HEADERS"/*.h >"$WORK/declared"
nm -D --defined-only "$LIB" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u >"$WORK/exported"

checks=$((checks + 1))
grep -qx xmlParseFile "$WORK/declared" && grep -qx xmlGenericError "$WORK/declared" ||
    fail "the header reader missed xmlParseFile or xmlGenericError: $(tr '\n' ' ' <"$WORK/declared")"
checks=$((checks + 1))
missing=$(comm -23 "$WORK/declared" "$WORK/exported")
[ -z "$missing" ] || fail "declared in the public headers but not exported (a header without its visibility pragmas?): $missing"
checks=$((checks + 1))
extra=$(comm -13 "$WORK/declared" "$WORK/exported")
[ -z "$extra" ] || fail "exported but not declared in the public headers: $extra"
echo "symbols: $(wc -l <"$WORK/exported") exported by libxmllib.so, $(wc -l <"$WORK/declared") declared by $(ls "$HEADERS"/*.h | wc -l) public headers"

# The reader itself, on declarations of every kind.
cat >"$WORK/probe.h" <<'EOF'
/* comment with f(); inside */
#define MACRO(x) g(x);
#ifdef __cplusplus
extern "C" {
#endif
typedef int (*callback)(void *ctx, const char *msg, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
typedef struct _rec { int a; void (*slot)(int); } rec;
struct _other { int b; };
enum { ONE = 1, TWO };
extern int plainVariable;
extern callback callbackVariable;
extern const char *tableVariable[4];
extern void (*pointerVariable)(int);
rec *returnsPointer(const rec *r, int (*cb)(int));
void withAttribute(const char *format, ...) __attribute__((format(printf, 1, 2)));
unsigned long long
    splitOverLines(void);  // trailing comment
static inline int notExported(void) { return 1; }
#ifdef __cplusplus
}
#endif
EOF
declared "$WORK/probe.h" >"$WORK/probe.out"
printf '%s\n' callbackVariable plainVariable pointerVariable returnsPointer splitOverLines tableVariable withAttribute |
    sort >"$WORK/probe.expected"
checks=$((checks + 1))
cmp -s "$WORK/probe.expected" "$WORK/probe.out" || { fail "the header reader"; diff "$WORK/probe.expected" "$WORK/probe.out"; }

finish
