#!/usr/bin/env bash
# libpng for WebAssembly, linked against the zlib built beside it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. /etc/os-release

build() {
  local zlib="$KESTRIX_ROOT/out/deps/zlib-wasm"
  emcmake cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
    -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a"
  cmake --build build -j"$JOBS"
  cmake --install build
  cp LICENSE "$1/"
}

step "libpng (WebAssembly)"
build_source_package libpng-wasm libpng1.6 "${VERSION_CODENAME}" "" emcc build
