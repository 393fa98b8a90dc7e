#!/usr/bin/env bash
# Serves the web build on loopback and prints its address on a line of its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${PORT:-8377}
echo "serving $root/out/web (stop with Ctrl-C)"
exec node "$root/scripts/serve-web.mjs" "$root/out/web" "$port"
