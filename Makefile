# Front door. `make demo` and `make check` install what a fresh Debian machine lacks, build, and run.

DEB_PACKAGES := build-essential cmake ninja-build pkg-config libexpat1-dev liburiparser-dev \
                libgtest-dev libbenchmark-dev libpugixml-dev libgumbo-dev clang
# The benchmarks' corpus of real pages, needed only by `make bench`.
BENCH_PACKAGES := cppreference-doc-en-html
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps install-packages build demo check sanitize bench fuzz clean

all: build

# Install only the packages that are missing, so a prepared machine does no network work.
deps:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(DEB_PACKAGES)"

install-packages:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

demo: build
	@sh samples/demo.sh build/release

check: build
	ctest --preset release -j $(JOBS)
	@grep -h '^conformance: ' build/release/Testing/Temporary/LastTest.log 2>/dev/null || true

sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	@grep -h '^conformance: ' build/sanitize/Testing/Temporary/LastTest.log 2>/dev/null || true

bench: deps
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(BENCH_PACKAGES)"
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	sh bench/run.sh build/bench

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
