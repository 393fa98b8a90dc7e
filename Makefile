# kestrix — build, test and run. `make help` lists the targets.
SHELL := /bin/bash
.DEFAULT_GOAL := all

OUT        := out
BUILD      := $(OUT)/build
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
export NODE_PATH := /usr/share/nodejs

.PHONY: all help converse deps native native-asan wasm fuzz-build fuzz fuzz-smoke test test-native test-wasm run bench format lint compile-commands clean

help: ## List the targets
	@grep -E '^[a-z-]+:.*## ' $(MAKEFILE_LIST) | sed -E 's/:.*## /\t/' | expand -t 20

all: deps native wasm ## Build everything: out/bin (native) and out/web (WebAssembly)

deps: ## Install system packages and build the cached dependencies (fast when cached)
	@scripts/bootstrap.sh

native: deps ## Build the native kernel and tools into out/bin
	@cmake -S . -B $(BUILD)/native $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(OUT) >/dev/null
	@cmake --build $(BUILD)/native -j $(JOBS)
	@cmake --install $(BUILD)/native >/dev/null
	@ln -sfn build/native/compile_commands.json $(OUT)/compile_commands.json

native-asan: deps ## Build the native tests with AddressSanitizer and UBSan
	@cmake -S . -B $(BUILD)/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

wasm: deps ## Build the WebAssembly kernel into out/web
	@emcmake cmake -S . -B $(BUILD)/wasm $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(OUT) >/dev/null
	@cmake --build $(BUILD)/wasm -j $(JOBS)
	@cmake --install $(BUILD)/wasm >/dev/null
	@scripts/web-assets.sh $(OUT)/web

test: test-native test-wasm fuzz-smoke ## Build both targets and run every test, then a short fuzzing run

FUZZERS       := open_frame check_bundle read_content
FUZZ_SECONDS  ?= 60

fuzz-build: deps
	@cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS)
	@$(BUILD)/fuzz/fuzz/fuzz_seed_corpus $(OUT)/fuzz/corpus

fuzz: fuzz-build ## Fuzz the frame, bundle and content parsers (libFuzzer), FUZZ_SECONDS each (60)
	@set -o pipefail; for f in $(FUZZERS); do \
	  echo "==> $$f ($(FUZZ_SECONDS) s)"; \
	  $(BUILD)/fuzz/fuzz/$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(OUT)/fuzz/ \
	    $(OUT)/fuzz/corpus/$$f 2>&1 | tail -n 2 || exit 1; \
	done

fuzz-smoke: ## A short fuzzing run (10 s per target), part of `make test`
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

test-native: native-asan native
	@cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

test-wasm: wasm
	@cd tests/wasm && npm install --no-audit --no-fund --silent
	@cd $(BUILD)/wasm && ctest --output-on-failure

run: all ## Build what is missing and serve the app on loopback
	@scripts/run.sh

converse: native ## Two kernels on the local network say hello to each other; prints the conversation
	@node scripts/converse.mjs $(OUT)/bin

bench: native wasm ## Run the benchmarks (native with Google Benchmark, then WebAssembly under node)
	@$(BUILD)/native/bench/kx_bench
	@node --no-experimental-fetch --no-liftoff $(BUILD)/wasm/bench/kx_wasm_bench.js

format: ## Format the C++ sources in place
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

lint: native ## clang-tidy over the kernel and its tools
	@set -o pipefail; git ls-files 'kernel/*.cpp' 'tools/*.cpp' | grep -v '/web/' | \
	  xargs clang-tidy -p $(BUILD)/native --quiet 2>&1 | { grep -v 'warnings generated' || true; }

compile-commands: native ## compile_commands.json for editors (out/compile_commands.json)

clean: ## Remove build output (the dependency cache outside the tree is kept)
	rm -rf $(OUT)/build $(OUT)/bin $(OUT)/web
