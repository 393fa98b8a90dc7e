#!/usr/bin/env bash
# Serves the built app on loopback and prints its address on a line of its own. For a loopback
# relay (the default) it first starts the local Session network with its relay on that port.
# Ctrl-C stops everything.
#   PORT     the app's port (8377)
#   RELAY    the relay origin the app was built for (http://127.0.0.1:8378)
#   WEB_DIR  the built app (out/web)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${PORT:-8377}
relay=${RELAY:-http://127.0.0.1:8378}
web=${WEB_DIR:-$root/out/web}
state=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT INT TERM

if [[ $relay =~ ^http://127\.0\.0\.1:([0-9]+)$ ]]; then
  # The app may be opened as localhost too (passkeys need a host name, not an address), and the
  # desktop shell serves it on an origin of its own.
  "$root/out/bin/kestrix-localnet" --relay-port "${BASH_REMATCH[1]}" --allow-origin "http://127.0.0.1:$port" \
    --allow-origin "http://localhost:$port" --allow-origin "kestrix://localhost" >"$state/localnet" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do
    grep -q '^admin=' "$state/localnet" 2>/dev/null && break
    sleep 0.05
  done
  grep -q "^relay=$relay\$" "$state/localnet" || {
    echo "the local network did not start on $relay:" >&2
    cat "$state/localnet" >&2
    exit 1
  }
  echo "local Session network (12 service nodes) behind the relay $relay"
  echo "  check it:  out/bin/kestrix-netcheck --relay $relay"
else
  echo "the app talks to the relay $relay"
fi

echo "serving $web (stop with Ctrl-C)"
RELAY_ORIGIN="$relay" node "$root/scripts/serve-web.mjs" "$web" "$port" &
pids+=($!)
wait "${pids[-1]}"
