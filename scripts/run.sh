#!/usr/bin/env bash
# Starts the local Session network and the relay on loopback (kestrix-localnet), serves the web
# build, and prints the app's address on a line of its own. Ctrl-C stops everything.
#   PORT        the app's port (8377)
#   RELAY_PORT  the relay's port (8378); the app's relay origin is http://127.0.0.1:RELAY_PORT
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${PORT:-8377}
relay_port=${RELAY_PORT:-8378}
state=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT INT TERM

"$root/out/bin/kestrix-localnet" --relay-port "$relay_port" --allow-origin "http://127.0.0.1:$port" \
  >"$state/localnet" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
  grep -q '^admin=' "$state/localnet" 2>/dev/null && break
  sleep 0.05
done
grep -q '^relay=' "$state/localnet" || {
  echo "the local network did not start:" >&2
  cat "$state/localnet" >&2
  exit 1
}
relay=$(sed -n 's/^relay=//p' "$state/localnet")
echo "local Session network (12 service nodes) behind the relay $relay"
echo "  check it:  out/bin/kestrix-netcheck --relay $relay"
echo "  a kernel:  out/bin/kestrix-kernel --profile DIR --relay $relay"

echo "serving $root/out/web (stop with Ctrl-C)"
RELAY_ORIGIN="$relay" node "$root/scripts/serve-web.mjs" "$root/out/web" "$port" &
pids+=($!)
wait "${pids[-1]}"
