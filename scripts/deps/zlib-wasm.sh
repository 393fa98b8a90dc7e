#!/usr/bin/env bash
# zlib for WebAssembly (photos: PNG decoding and encoding).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. /etc/os-release

build() {
  emconfigure ./configure --static --prefix="$1"
  emmake make -j"$JOBS" libz.a
  emmake make install
  cp LICENSE "$1/" 2>/dev/null || cp README "$1/LICENSE"
}

step "zlib (WebAssembly)"
build_source_package zlib-wasm zlib "${VERSION_CODENAME}" "" emcc build
