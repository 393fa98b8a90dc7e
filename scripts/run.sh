#!/usr/bin/env bash
# Starts the local Session network and the relay on loopback, serves the web build, and prints
# the app's address on a line of its own. Ctrl-C stops all three.
#   PORT        the app's port (8377)
#   RELAY_PORT  the relay's port (8378); the app's relay origin is http://127.0.0.1:RELAY_PORT
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${PORT:-8377}
relay_port=${RELAY_PORT:-8378}
bin="$root/out/bin"
state=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT INT TERM

"$bin/kestrix-simnet" --nodes 12 >"$state/simnet" 2>"$state/simnet.err" &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$state/simnet" ] && break
  sleep 0.05
done
seed=$(node -e 'const r=JSON.parse(require("fs").readFileSync(process.argv[1],"utf8").split("\n")[0]);console.log(r.seed)' "$state/simnet") || {
  echo "kestrix-simnet did not start:" >&2
  cat "$state/simnet.err" >&2
  exit 1
}
echo "local Session network: 12 service nodes, seed $seed"

"$bin/kestrix-relay" --port "$relay_port" --seed "$seed" --allow-private-nodes \
  --allow-origin "http://127.0.0.1:$port" >"$state/relay" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q "listening on" "$state/relay" 2>/dev/null && break
  sleep 0.05
done
grep -q "listening on" "$state/relay" || { cat "$state/relay" >&2; exit 1; }
echo "relay: http://127.0.0.1:$relay_port"

echo "serving $root/out/web (stop with Ctrl-C)"
RELAY_ORIGIN="http://127.0.0.1:$relay_port" node "$root/scripts/serve-web.mjs" "$root/out/web" "$port" &
pids+=($!)
wait "${pids[-1]}"
