#!/usr/bin/env bash
# libjpeg-turbo for WebAssembly (portable C code paths; no SIMD in this target).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. /etc/os-release

# CMake's type-size probe misreads the WebAssembly test object (it reports 9 for size_t), which
# leaves jchuff.c without a bit-buffer width; the sizes are wasm32's.
build() {
  emcmake cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 &&
    cmake --build build -j"$JOBS" --target jpeg-static &&
    mkdir -p "$1/lib" "$1/include" &&
    cp build/libjpeg.a "$1/lib/" &&
    cp jpeglib.h jmorecfg.h jerror.h build/jconfig.h "$1/include/" &&
    cp LICENSE.md "$1/"
}

step "libjpeg-turbo (WebAssembly)"
build_source_package libjpeg-wasm libjpeg-turbo "${VERSION_CODENAME}" "" emcc build
