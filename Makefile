# The Makefile only drives CMake.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps build test test-fast test-asan test-tsan test-ppc demo bench fuzz-build fuzz fuzz-all clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build -j $(JOBS)

# Every test suite, the in-process suites once more in a shuffled order
# (tools/test-shuffled prints its seed), then every suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	cd build && ctest --output-on-failure -j $(JOBS)
	tools/test-shuffled build
	$(MAKE) test-asan

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVRIX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The suites that start threads or the daemon (the daemon and the virtual
# receiver built alike), under ThreadSanitizer; only they are built.
TSAN_SUITES = vrix-tests-teletext vrix-tests-dvbsub vrix-tests-platform vrix-tests-receiver vrix-tests-core
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRIX_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_SUITES)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L '^vrix-tests-(teletext|dvbsub|platform|receiver|core)$$'

# The build for the receiver's CPU (32-bit big-endian PowerPC) into
# build-ppc/, and its test suites under qemu-user (tools/test-ppc: root).
test-ppc: build
	JOBS=$(JOBS) tools/test-ppc

demo: build
	host/demo/run-demo build

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVRIX_BENCHMARKS=ON
	cmake --build build-bench -j $(JOBS)
	build-bench/bin/vrix-bench

# libFuzzer targets under ASan and UBSan. make fuzz FUZZ=name runs one for
# FUZZ_SECONDS; make fuzz-all runs each of them for FUZZ_SECONDS, FUZZ_JOBS
# at a time (tools/fuzz-all says what it prints).
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
FUZZ_BUILD ?= build-fuzz
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRIX_SANITIZE=ON -DVRIX_FUZZ=ON -DVRIX_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	@if [ -n "$(FUZZ)" ]; then tools/fuzz-all $(FUZZ_BUILD) $(FUZZ_SECONDS) 1 $(FUZZ); fi

fuzz-all: fuzz-build
	tools/fuzz-all $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-ppc
