# Front door. `make demo` and `make check` install what a fresh Debian machine lacks, build, and run.
# Each target installs only the packages that it uses, and of those only the ones that are missing.

# The library and the programs: compilers and make, CMake with Ninja, pkg-config, expat, uriparser.
BUILD_PACKAGES := build-essential cmake ninja-build pkgconf libexpat1-dev liburiparser-dev
# The tests: GoogleTest, and pugixml as an oracle to check our results against.
TEST_PACKAGES := libgtest-dev libpugixml-dev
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

.PHONY: all install-packages build demo check debug sanitize tsan bench fuzz clean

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

# The same tests on the debug build, where the library's asserts are checked.
debug:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES) $(TEST_PACKAGES)"
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)
	@grep -h '^conformance: ' build/debug/Testing/Temporary/LastTest.log 2>/dev/null || true

sanitize:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES) $(TEST_PACKAGES)"
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	@grep -h '^conformance: ' build/sanitize/Testing/Temporary/LastTest.log 2>/dev/null || true

# The test that works in several threads at once, under ThreadSanitizer.
tsan:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BUILD_PACKAGES) $(TEST_PACKAGES)"
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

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

clean:
	rm -rf build
