# make demo   install what is missing, build the tarnel program, merge the bundled example
# make test   install, build (plain and sanitized), run every test and a short fuzz run
# make fuzz   run each fuzz target (the parser's, the merge's) for FUZZ_SECONDS (default 600)
# make bench  build and run the benchmarks
# make check-style  check the C++ and the page scripts against the house style

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
TEST_FUZZ_SECONDS ?= 60
# make test builds with warnings as errors, and its build folders keep that;
# a folder only a plain make configured does not, so that a newer compiler's
# new warnings cannot stop someone building from source.
test: WERROR = -DTARNEL_WERROR=ON
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_TARGETS ?= xml_parse xml_merge

.PHONY: all deps build build-asan test unit-test asan-test fuzz-smoke fuzz bench demo check-style clean

all: build

deps:
	@./scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON $(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

unit-test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE machine

asan-test: build-asan
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE machine

fuzz-smoke: deps
	@for t in $(FUZZ_TARGETS); do \
	  TARNEL_WERROR=$(if $(WERROR),ON,OFF) ./fuzz/run $(FUZZ_BUILD) $(TEST_FUZZ_SECONDS) $$t || exit 1; done

# The plain run comes last so that its summary closes the output.
test: fuzz-smoke asan-test unit-test

# Not yet a step of make test: the tree is formatted once first.
check-style: deps
	@./scripts/check-style

fuzz: deps
	@for t in $(FUZZ_TARGETS); do ./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $$t || exit 1; done

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@./bench/run build-bench

# Only the program that the demo runs, not the tests.
demo: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tarnel
	@./examples/demo $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) build-bench
