# kestrix — build, test and run. `make help` lists the targets.
SHELL := /bin/bash
.DEFAULT_GOAL := all

OUT        := out
BUILD      := $(OUT)/build
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
export NODE_PATH := /usr/share/nodejs

# Every C and C++ compile of every tree goes through ccache, its store beside the dependency
# cache. The base directory makes paths inside the checkout relative and the directory is left
# out of the hash, so a fresh clone in another folder (as CI builds) hits what an earlier build
# of the same sources stored.
KESTRIX_CACHE    ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/kestrix
export CCACHE_DIR       ?= $(KESTRIX_CACHE)/ccache
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_MAXSIZE   ?= 8G
CACHED := -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache

.PHONY: all help converse deps native native-asan native-tsan test-tsan native-stack test-stack wasm ui ui-deps web-e2e bench-web-app fuzz-build fuzz fuzz-smoke fuzz-long test test-native test-wasm test-ui run bench format lint compile-commands clean shell shell-e2e test-shell run-desktop soak

# The relay the app is built for. `make run` starts the local network with its relay on RELAY_PORT;
# `make run RELAY=https://…` builds and serves the app for a real relay instead.
RELAY_PORT ?= 8378
RELAY      ?= http://127.0.0.1:$(RELAY_PORT)
PORT       ?= 8377
# The browser tests build their own copy of the app, for a relay on a port of their own.
E2E_RELAY_PORT ?= 18378
BENCH_RELAY_PORT ?= 18379

help: ## List the targets
	@grep -E '^[a-z-]+:.*## ' $(MAKEFILE_LIST) | sed -E 's/:.*## /\t/' | expand -t 20

all: deps native wasm ui shell ## Build everything: out/bin (native, the desktop shell among it), out/kernel-module and out/web (the app)

deps: ## Install system packages and build the cached dependencies (fast when cached)
	@scripts/bootstrap.sh

# The tests are built and run in the sanitizer tree only, and the benchmarks in this one only:
# each tree compiles just what is used from it.
native: deps ## Build the native kernel, tools and benchmarks into out/bin
	@cmake -S . -B $(BUILD)/native $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(OUT) >/dev/null
	@cmake --build $(BUILD)/native -j $(JOBS)
	@cmake --install $(BUILD)/native >/dev/null
	@ln -sfn build/native/compile_commands.json $(OUT)/compile_commands.json

# The tests of the threaded platform code (thread pool, SQLite off the loop, libcurl, the loopback
# HTTP server) under ThreadSanitizer, in a tree of their own.
native-tsan: deps ## Build the threaded platform code's tests with ThreadSanitizer
	@cmake -S . -B $(BUILD)/tsan $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=Debug -DKX_TSAN=ON -DKX_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)/tsan --target kx_thread_tests -j $(JOBS)

test-tsan: native-tsan
	@cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The identity stack switched on: one more sanitizer tree in which a profile session starts the
# stack. Only the start-up differs from the tree above, so only its test is built here.
native-stack: deps ## Build the native kernel with the identity stack switched on, and its test
	@cmake -S . -B $(BUILD)/stack $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_BENCH=OFF \
	  -DKX_IDENTITY_STACK=ON >/dev/null
	@cmake --build $(BUILD)/stack --target kx_stack_switch_tests -j $(JOBS)

test-stack: native-stack
	@cd $(BUILD)/stack && ctest --output-on-failure -R '^IdentityStackSwitchedOn'

native-asan: deps ## Build the native tests with AddressSanitizer and UBSan
	@cmake -S . -B $(BUILD)/asan $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

wasm: deps ## Build the WebAssembly kernel into out/kernel-module
	@emcmake cmake -S . -B $(BUILD)/wasm $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(OUT) >/dev/null
	@cmake --build $(BUILD)/wasm -j $(JOBS)
	@cmake --install $(BUILD)/wasm >/dev/null

ui-deps:
	@cd ui && npm install --no-audit --no-fund --silent

ui: wasm ui-deps ## Build the app into out/web with hashed asset names (for the relay RELAY)
	@cd ui && KESTRIX_RELAY=$(RELAY) npx vite build --logLevel warn

test: ## Build both targets and run every test, then a short fuzzing run; prints each phase's time
	@scripts/test_phases.sh deps native-asan native test-native test-tsan native-stack test-stack wasm test-wasm test-ui test-shell fuzz-build fuzz-smoke

# Every fuzz/<name>_fuzzer.cpp is a target.
FUZZERS       := $(sort $(patsubst fuzz/%_fuzzer.cpp,%,$(wildcard fuzz/*_fuzzer.cpp)))
FUZZ_SECONDS  ?= 60
# Where the fuzzers are built; a second checkout or a parallel run can name a tree of its own.
FUZZ_BUILD    ?= $(BUILD)/fuzz

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@$(FUZZ_BUILD)/fuzz/fuzz_seed_corpus $(OUT)/fuzz/corpus

# A target's extra libFuzzer flags, if any, are in fuzz/<name>.options (one line).
# Undefined behaviour stops a run as a crash does, so a short run cannot scroll past one.
fuzz: export UBSAN_OPTIONS ?= halt_on_error=1:print_stacktrace=1
fuzz: fuzz-build ## Fuzz every reader of outside input (libFuzzer: fuzz/*_fuzzer.cpp), FUZZ_SECONDS each (60)
	@set -o pipefail; for f in $(FUZZERS); do \
	  echo "==> $$f ($(FUZZ_SECONDS) s)"; \
	  $(FUZZ_BUILD)/fuzz/$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(OUT)/fuzz/ \
	    $$(cat fuzz/$$f.options 2>/dev/null) $(OUT)/fuzz/corpus/$$f 2>&1 | tail -n 2 || exit 1; \
	done

fuzz-smoke: ## A short fuzzing run (10 s per target), part of `make test`
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# Not part of `make test`: FUZZ_SECONDS (600 unless given) per target, then a table of each run.
fuzz-long: FUZZ_SECONDS = 600
fuzz-long: fuzz-build ## Fuzz every target for FUZZ_SECONDS each (600) and print executions, coverage and findings
	@scripts/fuzz_long.sh $(FUZZ_BUILD)/fuzz $(OUT) $(FUZZ_SECONDS) $(FUZZERS)

test-native: native-asan native
	@cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

test-wasm: wasm ui-deps
	@cd tests/wasm && npm install --no-audit --no-fund --silent
	@cd $(BUILD)/wasm && ctest --output-on-failure

# The app as the browser tests and benchmarks load it: the product plus the development page.
web-e2e: wasm ui-deps
	@cd ui && KESTRIX_RELAY=http://127.0.0.1:$(E2E_RELAY_PORT) KESTRIX_WEB_OUT=$(CURDIR)/$(OUT)/web-e2e KESTRIX_DEV_PAGE=1 \
	  npx vite build --logLevel warn

# The interface's unit tests and the benchmark report's, then the browser tests against the servers
# `make run` starts.
test-ui: wasm native ui-deps
	@cd ui && npx tsc --noEmit && npx vitest run
	@node --test bench/report/
	@$(MAKE) --no-print-directory web-e2e
	@cd ui && WEB_DIR=$(CURDIR)/$(OUT)/web-e2e RELAY=http://127.0.0.1:$(E2E_RELAY_PORT) node --test --test-concurrency=1 e2e/

# The desktop shell (GTK 4 and WebKitGTK) with the app of out/web built in, as out/bin/kestrix.
# SHELL_UPDATE_ENDPOINT and SHELL_UPDATE_KEY (Base64 of a minisign public-key file) turn its
# update channel on.
SHELL_UPDATE_ENDPOINT ?=
SHELL_UPDATE_KEY      ?=
shell: ui ## Build the desktop shell into out/bin/kestrix (the app for RELAY built in)
	@cmake -S . -B $(BUILD)/shell $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKX_BENCH=OFF \
	  -DKX_SHELL_WEB_DIR=$(CURDIR)/$(OUT)/web -DKX_SHELL_RELAY=$(RELAY) \
	  -DKX_SHELL_UPDATE_ENDPOINT='$(SHELL_UPDATE_ENDPOINT)' -DKX_SHELL_UPDATE_KEY='$(SHELL_UPDATE_KEY)' >/dev/null
	@cmake --build $(BUILD)/shell --target kestrix-shell -j $(JOBS)
	@mkdir -p $(OUT)/bin && install -m 0755 $(BUILD)/shell/shell/app/kestrix $(OUT)/bin/kestrix

# The shell as its tests drive it: the product app (no development page) for the tests' relay,
# and a build that lets WebKit's WebDriver in and takes its update settings from the tests.
shell-e2e: wasm ui-deps
	@cd ui && KESTRIX_RELAY=http://127.0.0.1:$(E2E_RELAY_PORT) KESTRIX_WEB_OUT=$(CURDIR)/$(OUT)/web-shell-e2e npx vite build --logLevel warn
	@cmake -S . -B $(BUILD)/shell-e2e $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKX_BENCH=OFF \
	  -DKX_SHELL_WEB_DIR=$(CURDIR)/$(OUT)/web-shell-e2e -DKX_SHELL_RELAY=http://127.0.0.1:$(E2E_RELAY_PORT) -DKX_SHELL_AUTOMATION=ON >/dev/null
	@cmake --build $(BUILD)/shell-e2e --target kestrix-shell kestrix-notification-sink -j $(JOBS)

# The shell's end-to-end tests, in a virtual display and on a session bus of their own, against
# the servers `make run` starts.
test-shell: shell shell-e2e native
	@cd ui && SHELL_BIN=$(CURDIR)/$(BUILD)/shell-e2e/shell/app/kestrix WEB_DIR=$(CURDIR)/$(OUT)/web-shell-e2e \
	  NOTIFICATION_SINK=$(CURDIR)/$(BUILD)/shell-e2e/shell/app/kestrix-notification-sink RELAY=http://127.0.0.1:$(E2E_RELAY_PORT) \
	  dbus-run-session -- xvfb-run -a -s '-screen 0 1280x900x24' node --test --test-concurrency=1 ../shell/e2e/

# `make run-desktop`: the shell in a window against the local network, with a local update
# channel (its own signing key, made once and kept in the cache) offering one newer release.
DESKTOP_SIGNING     := $(KESTRIX_CACHE)/desktop-update-signing
DESKTOP_UPDATE_PORT ?= 8380
run-desktop: all ## Build what is missing, start the local network and open the desktop app in a window
	@mkdir -p $(DESKTOP_SIGNING) && test -s $(DESKTOP_SIGNING)/key.sec || \
	  minisign -G -W -p $(DESKTOP_SIGNING)/key.pub -s $(DESKTOP_SIGNING)/key.sec >/dev/null
	@cmake -S . -B $(BUILD)/shell-desktop $(CMAKE_GEN) $(CACHED) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKX_BENCH=OFF \
	  -DKX_SHELL_WEB_DIR=$(CURDIR)/$(OUT)/web -DKX_SHELL_RELAY=$(RELAY) \
	  -DKX_SHELL_UPDATE_ENDPOINT=http://127.0.0.1:$(DESKTOP_UPDATE_PORT)/desktop/latest.json \
	  -DKX_SHELL_UPDATE_KEY=$$(base64 -w0 $(DESKTOP_SIGNING)/key.pub) >/dev/null
	@cmake --build $(BUILD)/shell-desktop --target kestrix-shell -j $(JOBS)
	@SHELL_BIN=$(BUILD)/shell-desktop/shell/app/kestrix SIGNING=$(DESKTOP_SIGNING) UPDATE_PORT=$(DESKTOP_UPDATE_PORT) \
	  PORT=$(PORT) RELAY=$(RELAY) scripts/run-desktop.sh

run: all ## Build what is missing, start the local network and serve the app on loopback
	@PORT=$(PORT) RELAY=$(RELAY) scripts/run.sh

# Not part of `make test`: a full run takes about half an hour. SOAK_KILLS=N for a shorter one.
soak: native ## Kill one of two conversing kernels 1000 times on a network failing 30% of requests; checks no message is lost or repeated
	@$(OUT)/bin/kestrix-soak $(if $(SOAK_KILLS),--kills $(SOAK_KILLS))

# Not part of `make test`: about two minutes, 5 000 connections and the relay pinned to two cores;
# ports 19500-19599. The TLS example's check needs nginx, installed from Debian when missing.
.PHONY: relay-load
relay-load: native ## Load and abuse test of the relay, then its TLS proxy example; exits non-zero on a failed check
	@BIN=$(OUT)/bin INSTALL_NGINX=1 scripts/relay_load.sh

converse: native ## Two kernels on the local network say hello to each other; prints the conversation
	@node scripts/converse.mjs $(OUT)/bin

# Each benchmark leaves its figures in out/bench/; the last step joins them into report.md and
# report.json. A benchmark that fails is reported as not measured (its file from an earlier run is
# removed first, so no old figure passes for a new one), and make bench fails after the report.
BENCH_OUT    := $(OUT)/bench
BENCH_INPUTS := native wasm_node executor_node browser_ratios chat_scale history_web intake_web shell_start
bench: native wasm web-e2e bench-web-app ui shell-e2e ## Run the benchmarks: native (Google Benchmark), WebAssembly under node, in Chromium, and the desktop shell's start beside Chromium's; then out/bench/report.md
	@mkdir -p $(BENCH_OUT) && rm -f $(BENCH_INPUTS:%=$(BENCH_OUT)/%.json) $(BENCH_OUT)/report.md $(BENCH_OUT)/report.json $(BENCH_OUT)/failed
	@$(BUILD)/native/bench/kx_bench --benchmark_out=$(BENCH_OUT)/native.json --benchmark_out_format=json || echo native >>$(BENCH_OUT)/failed
	@node bench/wasm/run_node.mjs $(BUILD)/wasm/bench/kx_wasm_bench.js || echo wasm_node >>$(BENCH_OUT)/failed
	@(cd tests/wasm && npm install --no-audit --no-fund --silent) && node --no-experimental-fetch bench/wasm/executor_round_trip.mjs $(BUILD)/wasm/core/executor/web/kestrix-executor.js || echo executor_node >>$(BENCH_OUT)/failed
	@node bench/web/browser_ratios.mjs || echo browser_ratios >>$(BENCH_OUT)/failed
	@RELAY=http://127.0.0.1:$(BENCH_RELAY_PORT) node bench/web/chat_scale.mjs || echo chat_scale >>$(BENCH_OUT)/failed
	@RELAY=http://127.0.0.1:$(BENCH_RELAY_PORT) node bench/web/history_scale.mjs || echo history_web >>$(BENCH_OUT)/failed
	@RELAY=http://127.0.0.1:$(BENCH_RELAY_PORT) node bench/web/intake_web.mjs || echo intake_web >>$(BENCH_OUT)/failed
	@dbus-run-session -- xvfb-run -a -s '-screen 0 1280x900x24' node bench/shell/shell_start.mjs || echo shell_start >>$(BENCH_OUT)/failed
	@node bench/report/report.mjs $(BENCH_OUT) $(OUT)/kernel-module
	@if [ -s $(BENCH_OUT)/failed ]; then echo "bench: these benchmarks failed: $$(tr '\n' ' ' <$(BENCH_OUT)/failed)"; exit 1; fi

# The app with a kernel module that can seed a large history, for bench/web/chat_scale.mjs,
# bench/web/history_scale.mjs and bench/web/intake_web.mjs only.
bench-web-app: wasm ui-deps
	@cmake --build $(BUILD)/wasm --target kestrix-kernel-bench -j $(JOBS)
	@cd ui && KESTRIX_RELAY=http://127.0.0.1:$(BENCH_RELAY_PORT) KESTRIX_WEB_OUT=$(CURDIR)/$(OUT)/web-bench \
	  KESTRIX_KERNEL_MODULE=$(CURDIR)/$(BUILD)/wasm/kernel-module-bench npx vite build --mode bench --logLevel warn

format: ## Format the C++ sources in place
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

lint: native ## clang-tidy over the kernel and its tools
	@set -o pipefail; git ls-files 'kernel/*.cpp' 'tools/*.cpp' | grep -v '/web/' | \
	  xargs clang-tidy -p $(BUILD)/native --quiet 2>&1 | { grep -v 'warnings generated' || true; }

compile-commands: native ## compile_commands.json for editors (out/compile_commands.json)

clean: ## Remove build output (the dependency cache outside the tree is kept)
	rm -rf $(OUT)/build $(OUT)/bin $(OUT)/web $(OUT)/web-e2e $(OUT)/kernel-module
