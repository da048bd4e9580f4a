# Front door: every target sets up what is missing (scripts/bootstrap) before it builds.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all bootstrap build test sanitize fuzz bench-build bench run format format-check clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

run: build
	scripts/run-window

sanitize: bootstrap
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	KV_SANITIZED=1 ctest --test-dir build-asan --output-on-failure -j $(JOBS)

fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

bench-build: bootstrap
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON
	cmake --build build-bench -j $(JOBS)

bench: bench-build
	scripts/run-benchmarks build-bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build build-asan build-fuzz build-bench
