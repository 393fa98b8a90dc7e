#!/usr/bin/env bash
# OpenSSL 3.5 as a static libcrypto, from the next Debian release's source package.
#   openssl.sh native|wasm
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
target=${1:?native or wasm}

install_libcrypto() {
  local prefix=$1
  mkdir -p "$prefix/lib" "$prefix/include"
  cp libcrypto.a "$prefix/lib/"
  cp -r include/openssl "$prefix/include/"
  cp LICENSE.txt "$prefix/"
}

build_native() {
  ./Configure linux-x86_64 no-shared no-tests no-docs no-apps no-legacy no-engine no-comp \
    no-ssl no-tls no-dtls no-quic no-ui-console
  make -j"$JOBS" build_libs
  install_libcrypto "$1"
}

build_wasm() {
  # Without Emscripten's file system OpenSSL would read /dev/urandom and crash; getentropy is what
  # its WASI path already uses, and Emscripten provides it from crypto.getRandomValues.
  local seeding=providers/implementations/rands/seeding/rand_unix.c
  sed -i 's/^#elif defined(__wasi__)$/#elif defined(__wasi__) || defined(__EMSCRIPTEN__)/' "$seeding"
  grep -q 'defined(__wasi__) || defined(__EMSCRIPTEN__)' "$seeding" ||
    { echo "the getentropy seeding change no longer applies to $seeding" >&2; return 1; }
  CC=emcc CXX=em++ AR=emar RANLIB=emranlib ./Configure linux-generic32 no-asm no-threads no-shared \
    no-tests no-docs no-apps no-engine no-dso no-sock no-afalgeng no-ui-console no-ssl no-tls \
    no-dtls no-quic no-autoload-config -static
  make -j"$JOBS" build_generated
  make -j"$JOBS" libcrypto.a
  install_libcrypto "$1"
}

case $target in
  native) step "OpenSSL 3.5 (native)"; build_source_package openssl-native openssl trixie 3.5 cc build_native ;;
  wasm) step "OpenSSL 3.5 (WebAssembly)"; build_source_package openssl-wasm openssl trixie 3.5 emcc build_wasm ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
