#!/usr/bin/env bash
# Installs and builds everything the project depends on. Safe to run again: finished work is
# kept in the cache (outside the work tree) and reused.
#   bootstrap.sh [native|all]   native skips the WebAssembly-only dependencies
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scope=${1:-all}
started=$SECONDS

"$here/deps/packages.sh"
"$here/deps/sources.sh"
"$here/deps/openssl.sh" native
if [ "$scope" = all ]; then
  "$here/deps/openssl.sh" wasm
  "$here/deps/libsodium-wasm.sh"
  "$here/deps/zlib-wasm.sh"
  "$here/deps/libpng-wasm.sh"
  "$here/deps/libjpeg-wasm.sh"
  "$here/deps/utf8proc-wasm.sh"
  "$here/deps/emoji-font.sh"
fi
root=$(cd "$here/.." && pwd)
mkdir -p "$root/out"
touch "$root/out/deps.stamp"
echo "dependencies ready in $((SECONDS - started)) s"
