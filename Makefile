# SPDX-License-Identifier: LGPL-2.1-or-later
# Set-up and entry points; see README.md.
BUILD ?= build
GENERATOR ?= Ninja
CMAKE_FLAGS ?=
# GObject Introspection (the GIR, the typelib, glib-mkenums) and PyGObject
# for the Python tests; libcurl and OpenSSL for the client, nginx, ffmpeg and
# aiohttp for the servers its tests start; chromium, in which the monitor's
# HTML report is opened; curl(1) scrapes the monitor's metrics.
PACKAGES := g++ cmake ninja-build pkg-config libglib2.0-dev libglib2.0-dev-bin check libgtest-dev \
  valgrind nlohmann-json3-dev gobject-introspection libgirepository1.0-dev python3-gi \
  libcurl4-openssl-dev libssl-dev openssl nginx-light ffmpeg python3-aiohttp chromium curl

.PHONY: deps configure build build-suite run test docs clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G $(GENERATOR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

# The suite alone: the library and the one program, not every test.
build-suite: configure
	cmake --build $(BUILD) --target hlsdemux_m3u8

run: build-suite
	TAV_STATE_IGNORE_ELEMENTS=1 ./$(BUILD)/tests/hlsdemux_m3u8

test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

# The reference of the public API (gi-docgen over the introspection data) in
# $(BUILD)/docs/TavHLS-0.3; an undocumented symbol, parameter or return
# value, or any warning, fails it.
DOCS_PACKAGES := gi-docgen gobject-introspection libgirepository1.0-dev
docs: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(DOCS_PACKAGES)"
	@$(MAKE) --no-print-directory configure
	@# A build configured before gi-docgen was installed looks for it again.
	cmake -S . -B $(BUILD) > /dev/null
	cmake --build $(BUILD) --target docs
	@echo "reference: $(BUILD)/docs/TavHLS-0.3/index.html"

clean:
	rm -rf $(BUILD)

# ---- hardening: sanitizers, fuzzing, static analysis, CI -------------------
# Extra packages of the hardening targets (clang 14 with its sanitizer and
# libFuzzer runtimes, the analysers, valgrind).
CI_PACKAGES := clang-14 libclang-rt-14-dev clang-tidy-14 clang-tools-14 cppcheck valgrind
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
LINT_BUILD ?= build-lint
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
CTEST_JOBS ?= $(shell nproc)
# GList nodes as plain mallocs, so that AddressSanitizer sees each of them.
SANITIZER_ENV := G_SLICE=always-malloc UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=second_deadlock_stack=1

.PHONY: deps-ci sanitize sanitize-address sanitize-thread fuzz fuzz-build lint

deps-ci: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(CI_PACKAGES)"

# Every test (suite, unit, scripts, fuzz replay) in an ASan+UBSan build and in
# a ThreadSanitizer build; valgrind tests skip themselves there.
sanitize: sanitize-address sanitize-thread

sanitize-address: deps
	@[ -f $(ASAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ASAN_BUILD) -G $(GENERATOR) \
	  -DTAVHLS_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j$(CTEST_JOBS)

sanitize-thread: deps
	@[ -f $(TSAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(TSAN_BUILD) -G $(GENERATOR) \
	  -DTAVHLS_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD)
	cd $(TSAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j$(CTEST_JOBS)

fuzz-build: deps-ci
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) \
	  -G $(GENERATOR) -DTAVHLS_BUILD_FUZZERS=ON -DTAVHLS_BUILD_TESTS=OFF \
	  -DTAVHLS_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD)

# Each fuzz target for FUZZ_SECONDS, all at once: make fuzz FUZZ_SECONDS=1800
fuzz: fuzz-build
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

lint: deps-ci
	bash scripts/lint.sh $(LINT_BUILD)

# ---- benchmarks ----------------------------------------------------------------
# Three repetitions of each, judged by their medians; the closing table holds
# the targets.  make bench BENCH_FLAGS=--benchmark_filter=refresh runs a part.
BENCH_BUILD ?= build-bench
BENCH_FLAGS ?= --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
.PHONY: bench
# The Python benchmark: python3-m3u8 against TavHLS through its typelib.
BENCH_PACKAGES := libbenchmark-dev python3-m3u8
bench: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	@[ -f $(BENCH_BUILD)/CMakeCache.txt ] || cmake -S . -B $(BENCH_BUILD) -G $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=Release -DTAVHLS_BUILD_BENCHMARKS=ON -DTAVHLS_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD)
	$(BENCH_BUILD)/bench/bench_parser $(BENCH_FLAGS)
	GI_TYPELIB_PATH=$(BENCH_BUILD) LD_LIBRARY_PATH=$(BENCH_BUILD) \
	  /usr/bin/python3 bench/python_load.py $(BENCH_BUILD)/bench/bench_playlist_text
	@# The client against plain libcurl, when the client is built (nginx on loopback).
	@if [ -x $(BENCH_BUILD)/bench/bench_client ]; then $(BENCH_BUILD)/bench/bench_client $(BENCH_FLAGS); fi
	@# 100 low-latency streams of one client, against the tests' origin (one run of ~25 s).
	@if [ -x $(BENCH_BUILD)/bench/bench_low_latency ]; then $(BENCH_BUILD)/bench/bench_low_latency; fi
	@# The client's AES-128-CBC decryption on one core.
	@if [ -x $(BENCH_BUILD)/bench/bench_aes ]; then $(BENCH_BUILD)/bench/bench_aes $(BENCH_FLAGS); fi
	@# The monitor following 100 low-latency streams (the tests' origin on loopback).
	@if [ -x $(BENCH_BUILD)/bench/bench_monitor ]; then $(BENCH_BUILD)/bench/bench_monitor $(BENCH_FLAGS); fi
