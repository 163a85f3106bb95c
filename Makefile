# Front door. `make demo` and `make check` install what a fresh Debian machine lacks, build, and run.
# Each target installs only the packages that it uses, and of those only the ones that are missing.

# The library and the programs: compilers and make, CMake with Ninja, pkg-config, expat, uriparser.
BUILD_PACKAGES := build-essential cmake ninja-build pkgconf libexpat1-dev liburiparser-dev
# The tests: GoogleTest, and pugixml as an oracle to check our results against; man-db and
# groff-base, whose man(1) renders the manual pages in the test that checks them for warnings.
TEST_PACKAGES := libgtest-dev libpugixml-dev man-db groff-base
# The benchmarks: the peers (Google Benchmark, pugixml, gumbo), /usr/bin/time for peak memory,
# and a corpus of real pages.
BENCH_PACKAGES := libbenchmark-dev libpugixml-dev libgumbo-dev time cppreference-doc-en-html
# The fuzz targets: clang and its runtimes (libFuzzer and the sanitizers).
FUZZ_PACKAGES := clang libclang-rt-dev

# Every core by default; `make check JOBS=4` takes fewer.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Inputs that each fuzz target runs in `make fuzz`: its committed corpus, then inputs of its own making.
FUZZ_RUNS ?= 20000
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Where `make install` puts the suite: PREFIX/bin, lib, include/xmllib, share/man. DESTDIR stages
# it under another root, as packaging does; no root rights are needed then.
PREFIX ?= /usr/local
DESTDIR ?=
# The build that install-files installs and uninstall reads the manifest of.
BUILD_DIR ?= build/release

.PHONY: all install-packages build demo check debug sanitize tsan bench fuzz clean
.PHONY: install install-files uninstall

all: build

# Installs the missing ones of PACKAGES, so that a prepared machine does no network work.
install-packages:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ -n "$(SUDO)" ] && ! command -v sudo >/dev/null 2>&1; then \
	    echo "missing Debian packages:$$missing; install them as root (apt-get install$$missing)" >&2; exit 1; \
	  fi; \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

# The library and the programs, without the tests.
build:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES)"
	cmake --preset release -DXMLLIB_TESTS=OFF >/dev/null
	cmake --build --preset release -j $(JOBS)

demo: build
	@sh samples/demo.sh build/release

check:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES) $(TEST_PACKAGES)"
	cmake --preset release -DXMLLIB_TESTS=ON >/dev/null
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	@grep -h '^conformance: ' build/release/Testing/Temporary/LastTest.log 2>/dev/null || true

# The tests on another build: debug (the library's asserts checked), sanitize (ASan and
# UBSan), tsan (the test that works in several threads at once, under ThreadSanitizer).
debug sanitize tsan:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES) $(TEST_PACKAGES)"
	cmake --preset $@ >/dev/null
	cmake --build --preset $@ -j $(JOBS)
	ctest --preset $@ -j $(JOBS)
	@grep -h '^conformance: ' build/$@/Testing/Temporary/LastTest.log 2>/dev/null || true

bench:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES) $(BENCH_PACKAGES)"
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	sh bench/run.sh build/bench

# Builds the fuzz targets and runs each over its committed corpus, FUZZ_RUNS inputs in all.
fuzz:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES) $(FUZZ_PACKAGES)"
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	sh fuzz/run.sh build/fuzz $(FUZZ_RUNS)

install: build
	@$(MAKE) --no-print-directory install-files

# The folder that PREFIX stands for under DESTDIR.
DEST = $(abspath $(DESTDIR))$(abspath $(PREFIX))
# Shell text that sets `run` to the command that gives root rights ($(SUDO)) when they are needed
# to write under the shell variable dest: never with DESTDIR, else when its first existing folder is not writable.
ROOT_IF_NEEDED = run=""; \
	if [ -z "$(DESTDIR)" ]; then \
	  dir="$$dest"; while [ ! -d "$$dir" ]; do dir=$$(dirname "$$dir"); done; \
	  [ -w "$$dir" ] || run="$(SUDO)"; \
	fi; \
	if [ -n "$$run" ] && ! command -v sudo >/dev/null 2>&1; then \
	  echo "$$dest is not writable: run this as root, or give a DESTDIR or a PREFIX of yours" >&2; exit 1; \
	fi

# Installs what BUILD_DIR holds, without building it (the install test runs it on its own build).
# CMake lists the files it puts in place, under PREFIX, in BUILD_DIR/install_manifest.txt; the
# same list with DESTDIR in front, the paths actually written, replaces it as INSTALLED, for
# uninstall (and so that a manifest written with root rights never blocks the next install). Root rights (sudo) are asked for only without DESTDIR and when the prefix is not
# writable.
INSTALLED = $(BUILD_DIR)/installed_files.txt
install-files:
	@case "$(PREFIX)" in /*) ;; *) echo "make install: PREFIX must be an absolute path, not $(PREFIX)" >&2; exit 1 ;; esac
	@[ -f "$(BUILD_DIR)/cmake_install.cmake" ] || { echo "make install: $(BUILD_DIR) is not built (make build)" >&2; exit 1; }
	@dest="$(DEST)"; $(ROOT_IF_NEEDED); \
	echo "installing into $$dest"; \
	$$run env DESTDIR="$(abspath $(DESTDIR))" cmake --install "$(BUILD_DIR)" --prefix "$(abspath $(PREFIX))" || exit 1; \
	root="$(abspath $(DESTDIR))"; \
	while IFS= read -r f || [ -n "$$f" ]; do \
	  case "$$f" in "$$root"/*) printf '%s\n' "$$f" ;; *) printf '%s%s\n' "$$root" "$$f" ;; esac; \
	done <"$(BUILD_DIR)/install_manifest.txt" >"$(INSTALLED)" && rm -f "$(BUILD_DIR)/install_manifest.txt"

# Removes exactly the files that the last install from BUILD_DIR put in place (INSTALLED), then
# the folders of ours that they leave empty (include/xmllib, lib/cmake/xmllib). Shared folders
# (bin, lib, share/man/man1...) stay.
uninstall:
	@list="$(INSTALLED)"; dest="$(DEST)"; \
	[ -f "$$list" ] || { echo "make uninstall: $$list is absent: nothing was installed from $(BUILD_DIR)" >&2; exit 1; }; \
	while IFS= read -r f || [ -n "$$f" ]; do \
	  case "$$f" in "$$dest"/*) ;; *) echo "make uninstall: the last install put $$f in place, outside $$dest: give the PREFIX and DESTDIR of that install" >&2; exit 1 ;; esac; \
	done <"$$list"; \
	$(ROOT_IF_NEEDED); \
	while IFS= read -r f || [ -n "$$f" ]; do \
	  if [ -f "$$f" ] || [ -L "$$f" ]; then echo "removing $$f"; $$run rm -f "$$f" || exit 1; fi; \
	done <"$$list"; \
	sed -n 's,/[^/]*$$,,p' "$$list" | sort -u | while IFS= read -r d; do \
	  case "$$d" in */xmllib) [ -d "$$d" ] && $$run rmdir "$$d" 2>/dev/null || true ;; esac; \
	done; \
	rm -f "$$list"

clean:
	rm -rf build
