# make demo   install what the demo needs, build the console tool quietly, merge the bundled example
# make test   install, build (plain, sanitized, console-only), run every test and a short fuzz run
# make fuzz   run each fuzz target (the parser's, the merge's) for FUZZ_SECONDS (default 600)
# make bench  build and run the benchmarks
# make install PREFIX=/usr/local   build, then install the programs, manual page and completion
# make uninstall                   remove what make install installed
# make deb    build the Debian packages tarnel and tarnel-ui into build/
# make check-style  check the C++ and the page scripts against the house style

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 600
TEST_FUZZ_SECONDS ?= 60
# make test builds with warnings as errors, and its build folders keep that;
# a folder only a plain make configured does not, so that a newer compiler's
# new warnings cannot stop someone building from source.
test: WERROR = -DTARNEL_WERROR=ON
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
# The console tool alone: no desktop programs, so no GTK, WebKitGTK or cpp-httplib.
CONSOLE_BUILD := build-console
FUZZ_TARGETS ?= xml_parse xml_merge

.PHONY: all deps build build-asan install uninstall deb console-test test unit-test asan-test fuzz-smoke fuzz bench demo check-style clean

all: build

deps:
	@./scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# cmake --install lists what it wrote in install_manifest.txt, which
# uninstall removes again.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "make uninstall: nothing was installed from $(BUILD)" >&2; exit 1; }
	@xargs -r -d '\n' rm -fv < $(BUILD)/install_manifest.txt

deb: build
	@cd $(BUILD) && cpack -G DEB

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON $(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

unit-test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE machine

asan-test: build-asan
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE machine

# The console-only variant with its own tests (those of the desktop left out).
console-test: deps
	@cmake -S . -B $(CONSOLE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNEL_UI=OFF -DTARNEL_TESTS=ON $(WERROR) >/dev/null
	@cmake --build $(CONSOLE_BUILD) -j $(JOBS)
	@ctest --test-dir $(CONSOLE_BUILD) --output-on-failure -j $(JOBS) -LE machine

fuzz-smoke: deps
	@for t in $(FUZZ_TARGETS); do \
	  TARNEL_WERROR=$(if $(WERROR),ON,OFF) ./fuzz/run $(FUZZ_BUILD) $(TEST_FUZZ_SECONDS) $$t || exit 1; done

# The style check comes first, as it is the quickest to fail; the plain run
# comes last so that its summary closes the output.
test: check-style fuzz-smoke asan-test console-test unit-test

check-style: deps
	@./scripts/check-style

fuzz: deps
	@for t in $(FUZZ_TARGETS); do ./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $$t || exit 1; done

bench:
	@./scripts/install-deps --bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@./bench/run build-bench

# Only the program that the demo runs, without tests or desktop, and quietly:
# the build's log is kept in a file and shown only when the build fails.
demo:
	@./scripts/install-deps --console
	@echo "Building the console tool tarnel in $(CONSOLE_BUILD)/ (log: $(CONSOLE_BUILD)/build.log)"
	@mkdir -p $(CONSOLE_BUILD)
	@{ cmake -S . -B $(CONSOLE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNEL_UI=OFF -DTARNEL_TESTS=OFF && \
	   cmake --build $(CONSOLE_BUILD) -j $(JOBS) --target tarnel; } >$(CONSOLE_BUILD)/build.log 2>&1 || \
	  { cat $(CONSOLE_BUILD)/build.log; echo "make demo: the build failed (log: $(CONSOLE_BUILD)/build.log)" >&2; exit 1; }
	@echo
	@./examples/demo $(CONSOLE_BUILD)/bin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CONSOLE_BUILD) build-bench
