#!/usr/bin/env bash
# libsodium for WebAssembly, from the same upstream release as this Debian release's libsodium-dev.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. /etc/os-release

build() {
  # The Debian tarball has no configure script, and autogen would otherwise download config.sub.
  DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh
  emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$1" --disable-shared \
    --without-pthreads --disable-ssp --disable-asm --disable-pie CFLAGS=-O3
  emmake make -j"$JOBS"
  emmake make install
  cp LICENSE "$1/"
}

step "libsodium (WebAssembly)"
build_source_package libsodium-wasm libsodium "${VERSION_CODENAME}" "" emcc build
