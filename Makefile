# The Makefile only drives CMake.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps build test test-fast test-asan demo bench fuzz clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build -j $(JOBS)

# Every test suite, then the same suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build
	cd build && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVRIX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

demo: build
	host/demo/run-demo build

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVRIX_BENCHMARKS=ON
	cmake --build build-bench -j $(JOBS)
	build-bench/bin/vrix-bench

# libFuzzer targets under ASan and UBSan; FUZZ=name runs one for FUZZ_SECONDS.
FUZZ_SECONDS ?= 600
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRIX_SANITIZE=ON -DVRIX_FUZZ=ON -DVRIX_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@if [ -n "$(FUZZ)" ]; then mkdir -p build-fuzz/corpus/$(FUZZ) && build-fuzz/bin/$(FUZZ) -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 build-fuzz/corpus/$(FUZZ) fuzz/corpus/$(FUZZ); fi

clean:
	rm -rf build build-asan build-bench build-fuzz
