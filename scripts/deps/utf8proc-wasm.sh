#!/usr/bin/env bash
# utf8proc for WebAssembly: Unicode normalisation (NFKC of codes, NFC of recovery words).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. /etc/os-release

build() {
  emcmake cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" \
    -DBUILD_SHARED_LIBS=OFF -DUTF8PROC_ENABLE_TESTING=OFF
  cmake --build build -j"$JOBS"
  mkdir -p "$1/lib" "$1/include"
  cp build/libutf8proc.a "$1/lib/"
  cp utf8proc.h "$1/include/"
  cp LICENSE.md "$1/"
}

step "utf8proc (WebAssembly)"
build_source_package utf8proc-wasm utf8proc "${VERSION_CODENAME}" "" emcc build
