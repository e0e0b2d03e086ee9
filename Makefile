# Thin wrapper over the CMake presets.
#   make          release binary build/release/wfmerge
#   make test     release and sanitizer builds, every test of both
#   make demo     merges the example blocks in examples/
#   make bench    the benchmarks (bench/)
#   make fuzz     short bounded libFuzzer runs (clang)
#   make install  PREFIX=/usr/local by default

PREFIX ?= /usr/local
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)

.PHONY: all release dev test demo bench fuzz install format clean

all: release

release:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

dev:
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

test: release dev
	ctest --preset release -j $(JOBS)
	ctest --preset dev -j $(JOBS)

demo: release
	@bash examples/demo.sh build/release/wfmerge

bench: release
	@bash bench/run.sh build/release

fuzz:
	cmake --preset clang >/dev/null
	cmake --build --preset clang -j $(JOBS)
	@bash fuzz/run.sh build/clang $(FUZZ_SECONDS)

install: release
	cmake --install build/release --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
