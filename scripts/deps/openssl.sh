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
  # The default provider lists every algorithm it was built with, so each one built is linked into
  # the kernel module whether the kernel asks for it or not. The module keeps what the kernel uses
  # (SHA-2, SHA-3/SHAKE, HMAC, HKDF, AES-GCM, ChaCha20-Poly1305, scrypt, Argon2id with its BLAKE2,
  # ML-KEM, ML-DSA, the DRBG); X25519 and Ed25519 come from libsodium. That leaves about 0.8 MB
  # out of the module. Error strings go too: the kernel names its own failures.
  CC=emcc CXX=em++ AR=emar RANLIB=emranlib ./Configure linux-generic32 no-asm no-threads no-shared \
    no-tests no-docs no-apps no-engine no-dso no-sock no-afalgeng no-ui-console no-ssl no-tls \
    no-dtls no-quic no-autoload-config -static \
    no-legacy no-aria no-bf no-camellia no-cast no-cmac no-cms no-cmp no-ct no-des no-dh no-dsa \
    no-ec no-ec2m no-ecx no-gost no-idea no-md4 no-mdc2 no-ocb no-ocsp no-rc2 no-rc4 no-rfc3779 \
    no-rmd160 no-seed no-siphash no-siv no-slh-dsa no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ts \
    no-whirlpool no-err no-http no-multiblock no-psk no-filenames
  make -j"$JOBS" build_generated
  make -j"$JOBS" libcrypto.a
  install_libcrypto "$1"
}

case $target in
  native) step "OpenSSL 3.5 (native)"; build_source_package openssl-native openssl trixie 3.5 cc build_native ;;
  wasm) step "OpenSSL 3.5 (WebAssembly)"; build_source_package openssl-wasm openssl trixie 3.5 emcc build_wasm ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
