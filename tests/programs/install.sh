# make install and make uninstall, into a staging DESTDIR: exactly the
# expected files land under PREFIX; a program from outside the tree (the
# example of xmllib(3)) builds against the installed headers and libraries
# with pkg-config and with CMake, shared and static, and runs; uninstall
# removes exactly what was installed. Root rights are never asked for: the
# Makefile's SUDO is a command that fails the test when it is called.
. "$(dirname "$0")/lib.inc"
SRC="$(cd "$(dirname "$0")/../.." && pwd)"
STAGE="$WORK/stage"
PREFIX=/opt/xmllib
ROOT="$STAGE$PREFIX"

# The build's own record of an install made by hand is kept aside meanwhile.
for f in installed_files.txt; do
    [ -f "$BIN_DIR/$f" ] && cp -p "$BIN_DIR/$f" "$WORK/saved-$f"
done
restore() {
    for f in installed_files.txt; do
        if [ -f "$WORK/saved-$f" ]; then cp -p "$WORK/saved-$f" "$BIN_DIR/$f"; else rm -f "$BIN_DIR/$f"; fi
    done
    rm -rf "$WORK"
}
trap restore EXIT

printf '#!/bin/sh\necho "root rights were asked for: $*" >>"%s/sudo-called"\nexit 1\n' "$WORK" >"$WORK/no-sudo"
chmod +x "$WORK/no-sudo"
mk() { make -C "$SRC" --no-print-directory BUILD_DIR="$BIN_DIR" SUDO="$WORK/no-sudo" "$@"; }

# Files of others in the same folders, which uninstall must leave alone.
mkdir -p "$ROOT/bin" "$ROOT/include" "$ROOT/lib/pkgconfig"
echo other >"$ROOT/bin/other-tool"; echo other >"$ROOT/include/other.h"; echo other >"$ROOT/lib/pkgconfig/other.pc"

run install mk install-files DESTDIR="$STAGE" PREFIX="$PREFIX"
expect_rc0 install
checks=$((checks + 1))
[ -s "$WORK/install.err" ] && fail "install: $(head -5 "$WORK/install.err")"

# What lands where.
{
    for p in evtrace markscan selquery refsolve; do echo "bin/$p"; done
    for h in "$SRC"/xmllib/include/xmllib/*.h; do echo "include/xmllib/$(basename "$h")"; done
    echo lib/libxmllib.a; echo lib/libxmllib.so; echo lib/libxmllib.so.0; echo lib/libxmllib.so.0.VERSION
    echo lib/pkgconfig/xmllib.pc
    for f in xmllibConfig xmllibConfigVersion xmllibTargets xmllibTargets-CONFIG; do echo "lib/cmake/xmllib/$f.cmake"; done
    for m in "$SRC"/man/*.[1-9].md; do
        page=$(basename "$m" .md); echo "share/man/man${page##*.}/$page"
    done
    echo bin/other-tool; echo include/other.h; echo lib/pkgconfig/other.pc
} | sort >"$WORK/expected-files"
(cd "$ROOT" && find . \( -type f -o -type l \) | sed 's,^\./,,' |
    sed 's,^lib/libxmllib\.so\.0\.[0-9][0-9.]*$,lib/libxmllib.so.0.VERSION,; s,xmllibTargets-[a-z]*\.cmake$,xmllibTargets-CONFIG.cmake,' |
    sort) >"$WORK/installed-files"
checks=$((checks + 1))
cmp -s "$WORK/expected-files" "$WORK/installed-files" ||
    { fail "the installed files"; diff "$WORK/expected-files" "$WORK/installed-files"; }
checks=$((checks + 1))
find "$STAGE" -mindepth 1 -maxdepth 1 | grep -qvx "$STAGE/opt" && fail "install wrote outside PREFIX: $(ls "$STAGE")"

# The shared library: libxmllib.so -> libxmllib.so.0 -> the versioned file, whose SONAME is
# libxmllib.so.0.
checks=$((checks + 1))
[ -L "$ROOT/lib/libxmllib.so" ] && [ -L "$ROOT/lib/libxmllib.so.0" ] && [ ! -L "$(readlink -f "$ROOT/lib/libxmllib.so")" ] ||
    fail "libxmllib.so and libxmllib.so.0 are not links to the library"
checks=$((checks + 1))
readelf -d "$ROOT/lib/libxmllib.so" | grep -q 'SONAME.*\[libxmllib\.so\.0\]' || fail "the SONAME is not libxmllib.so.0"
checks=$((checks + 1))
for h in "$SRC"/xmllib/include/xmllib/*.h; do
    cmp -s "$h" "$ROOT/include/xmllib/$(basename "$h")" || fail "installed $(basename "$h") differs from the source"
done
# The installed programs run, and man finds the installed pages.
run program "$ROOT/bin/refsolve" -base http://a/b/c ../d
expect_out program 'http://a/d\n'
checks=$((checks + 1))
[ "$(man -M "$ROOT/share/man" -w 3 xmllib 2>/dev/null)" = "$ROOT/share/man/man3/xmllib.3" ] ||
    fail "man does not find xmllib(3) under $ROOT/share/man"

# The pkg-config file, read through the staging root as a sysroot.
export PKG_CONFIG_PATH="$ROOT/lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$STAGE"
run pc-shared pkg-config --cflags --libs xmllib
checks=$((checks + 1))
for flag in "-I$ROOT/include" "-L$ROOT/lib -lxmllib"; do
    grep -q -- "$flag" "$WORK/pc-shared.out" || fail "pkg-config --cflags --libs lacks $flag: $(cat "$WORK/pc-shared.out")"
done
grep -q -- -lexpat "$WORK/pc-shared.out" && fail "pkg-config --libs names the dependencies of the archive"
run pc-static pkg-config --static --libs xmllib
checks=$((checks + 1))
for lib in -lxmllib -lexpat -luriparser -lstdc++; do
    grep -q -- "$lib" "$WORK/pc-static.out" || fail "pkg-config --static --libs lacks $lib: $(cat "$WORK/pc-static.out")"
done
run pc-validate pkg-config --validate xmllib
expect_rc0 pc-validate

# The outside program: the example of xmllib(3), and what the page says it prints.
awk '/^```c$/ { inc = 1; next } inc && /^```/ { exit } inc' "$SRC/man/xmllib.3.md" >"$WORK/example.c"
awk '/^\$ \.\/example$/ { on = 1; next } on && /^```/ { exit } on' "$SRC/man/xmllib.3.md" >"$WORK/example.expected"
checks=$((checks + 1))
[ -s "$WORK/example.c" ] && [ -s "$WORK/example.expected" ] || fail "no example program in xmllib.3.md"
# A library built with sanitizers needs them in the program too.
san=
nm -D "$ROOT/lib/libxmllib.so" | grep -q ' U __asan_' && san="-fsanitize=address,undefined"
nm -D "$ROOT/lib/libxmllib.so" | grep -q ' U __tsan_' && san="-fsanitize=thread"
cd "$WORK"

# run_example NAME [ENV...]: runs ./NAME and compares with the page.
run_example() {
    name=$1; shift
    env "$@" "./$name" >"$name.out" 2>"$name.err"; echo $? >"$name.rc"
    expect_out_file "$name" example.expected; expect_err "$name" ""; expect_rc0 "$name"
}
needed() { readelf -d "$1" | grep -c 'NEEDED.*libxmllib'; }

run build-pc-shared cc $san -o pc-shared example.c $(pkg-config --cflags --libs xmllib)
expect_rc0 build-pc-shared
checks=$((checks + 1))
[ "$(needed pc-shared)" = 1 ] || fail "the pkg-config shared build does not load libxmllib.so.0"
run_example pc-shared LD_LIBRARY_PATH="$ROOT/lib"

run build-pc-static cc $san -o pc-static example.c $(pkg-config --cflags xmllib) \
    $(pkg-config --static --libs xmllib | sed 's/-lxmllib/-l:libxmllib.a/')
expect_rc0 build-pc-static
checks=$((checks + 1))
[ "$(needed pc-static)" = 0 ] || fail "the pkg-config static build loads libxmllib"
run_example pc-static

# The same program as C++, which the headers must also serve.
run build-pc-cxx c++ $san -x c++ -o pc-cxx example.c -x none $(pkg-config --cflags --libs xmllib)
expect_rc0 build-pc-cxx
run_example pc-cxx LD_LIBRARY_PATH="$ROOT/lib"

mkdir consumer
cp example.c consumer/
cat >consumer/CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(example C)
find_package(xmllib 0.1 REQUIRED)
add_executable(cmake-shared example.c)
target_link_libraries(cmake-shared PRIVATE xmllib::xmllib)
add_executable(cmake-static example.c)
target_link_libraries(cmake-static PRIVATE xmllib::xmllib_static)
EOF
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_PATH
run cmake-configure cmake -S consumer -B consumer/build -DCMAKE_PREFIX_PATH="$ROOT" -DCMAKE_C_FLAGS="$san" \
    -DCMAKE_EXE_LINKER_FLAGS="$san"
expect_rc0 cmake-configure
run cmake-build cmake --build consumer/build
expect_rc0 cmake-build
checks=$((checks + 1))
[ -s cmake-configure.err ] && fail "cmake warns: $(head -10 cmake-configure.err)"
cp consumer/build/cmake-shared consumer/build/cmake-static . 2>/dev/null
checks=$((checks + 1))
[ "$(needed cmake-shared)" = 1 ] && [ "$(needed cmake-static)" = 0 ] ||
    fail "xmllib::xmllib is not the shared library or xmllib::xmllib_static not the archive"
run_example cmake-shared LD_LIBRARY_PATH="$ROOT/lib"
run_example cmake-static

# Uninstall: refused for another destination, then exactly the installed files go.
run uninstall-elsewhere mk uninstall DESTDIR="$STAGE" PREFIX=/opt/other
checks=$((checks + 1))
[ "$(cat uninstall-elsewhere.rc)" != 0 ] && [ -f "$ROOT/lib/libxmllib.a" ] ||
    fail "uninstall with another PREFIX was not refused"
run uninstall mk uninstall DESTDIR="$STAGE" PREFIX="$PREFIX"
expect_rc0 uninstall
(cd "$ROOT" && find . \( -type f -o -type l \) | sed 's,^\./,,' | sort) >left-files
printf '%s\n' bin/other-tool include/other.h lib/pkgconfig/other.pc | sort >expected-left
checks=$((checks + 1))
cmp -s expected-left left-files || { fail "after uninstall"; diff expected-left left-files; }
checks=$((checks + 1))
[ -e "$ROOT/include/xmllib" ] || [ -e "$ROOT/lib/cmake/xmllib" ] && fail "uninstall left the folders of xmllib"
run uninstall-again mk uninstall DESTDIR="$STAGE" PREFIX="$PREFIX"
checks=$((checks + 1))
[ "$(cat uninstall-again.rc)" != 0 ] || fail "a second uninstall claimed to remove something"
checks=$((checks + 1))
[ -f "$WORK/sudo-called" ] && fail "$(cat "$WORK/sudo-called")"

finish
