#!/usr/bin/env bash
# Places the development page beside the WebAssembly kernel in the web build directory.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dest=${1:?web build directory}
mkdir -p "$dest"
cp "$here/web/index.html" "$here/web/dev.js" "$dest/"
