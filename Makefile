# Thin wrapper over the CMake presets.
#   make          release binary build/release/wfmerge
#   make test     release and sanitizer builds, every test of both
#   make demo     merges the example blocks in examples/
#   make bench    the benchmarks (bench/)
#   make fuzz     short bounded libFuzzer runs (clang)
#   make install  PREFIX=/usr/local by default
#   make uninstall  what make install put there, and the directories it made
#   make dist     wfmerge-VERSION.tar.gz, the committed files (the same bytes
#                 from every clone of a commit)
#   make deb      wfmerge_VERSION_ARCH.deb (debhelper)
#   make static   wfmerge-VERSION-linux-ARCH.tar.gz, a static binary and its papers;
#                 ARCH=aarch64 cross-builds one for 64-bit Arm
#   make wheel    dist/wfmerge-VERSION-py3-none-manylinux_2_17_ARCH.whl, the Python
#                 module with the static binary inside (pip install it)

PREFIX ?= /usr/local
FUZZ_SECONDS ?= 30
ALLOW_DIRTY ?= 0
ARCH ?= $(shell uname -m)
JOBS ?= $(shell nproc)
# The tests spend much of their time waiting on the program they run: twice
# as many run at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
# The version the build is stamped with: the release number at its commit,
# NUMBER+N.gHASH after it (packaging/version.sh).
VERSION := $(shell bash packaging/version.sh --full)

.PHONY: all release dev test demo bench fuzz install uninstall format clean dist deb static wheel

all: release

release:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

dev:
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

# The release build's tests run while the sanitizer build compiles: the
# tests mostly wait on the program, the compiler keeps the cores busy. Their
# output is shown once both are done.
test: release
	cmake --preset dev >/dev/null
	@status=0; \
	ctest --preset release -j $(TEST_JOBS) >build/release/ctest.log 2>&1 & tests=$$!; \
	cmake --build --preset dev -j $(JOBS) || status=1; \
	wait $$tests || status=1; \
	cat build/release/ctest.log; \
	test $$status = 0 && ctest --preset dev -j $(TEST_JOBS)

# The demo needs the program alone, not the tests and benchmarks.
demo:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target wfmerge
	@bash examples/demo.sh build/release/wfmerge

bench: release static
	cmake --build --preset release -j $(JOBS) --target wfmerge_bench wfmerge_micro
	@bash bench/run.sh build/release build/static/wfmerge

fuzz:
	cmake --preset clang >/dev/null
	cmake --build --preset clang -j $(JOBS)
	@bash fuzz/run.sh build/clang $(FUZZ_SECONDS)

# Keeps a record of what it installed where (build/release/installs/), for
# make uninstall.
install: release
	@bash packaging/install.sh build/release $(PREFIX)

# Removes every file that `make install` put under PREFIX, then the
# directories that the install made, as far as they are left empty. PREFIX
# given, that install; none given, the one install there was.
uninstall:
	@bash packaging/uninstall.sh build/release $(if $(filter command line environment,$(origin PREFIX)),$(PREFIX))

# From a git checkout only; uncommitted changes are refused unless
# ALLOW_DIRTY=1.
dist:
	@ALLOW_DIRTY=$(ALLOW_DIRTY) bash packaging/dist.sh $(VERSION)

deb: dist
	@bash packaging/deb.sh wfmerge-$(VERSION).tar.gz

static:
	@bash packaging/static.sh $(VERSION) $(ARCH)

wheel: static
	@bash packaging/wheel.sh $(VERSION) $(ARCH)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
