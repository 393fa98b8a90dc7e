#!/usr/bin/env bash
# Load and abuse test of the relay (`make relay-load`): simnet and the relay on loopback, the
# relay pinned to two cores and set up from a file of options as an operator would, then
# kestrix-relay-load against it, then the TLS proxy example (deploy/relay/check-tls.sh).
#
#   BIN=out/bin PORT_BASE=19500 scripts/relay_load.sh
#
# Ports PORT_BASE+10 (seed), +11 (relay), +12 (metrics); check-tls.sh takes +20.. . Exits
# non-zero when any check fails.
set -euo pipefail

BIN=${BIN:-out/bin}
PORT_BASE=${PORT_BASE:-19500}
IDLE=${IDLE:-5000}
SECONDS_PER_PHASE=${SECONDS_PER_PHASE:-10}
PER_ADDRESS=32
# The memory bound: a base for the libraries and the node list, and per held connection its
# thread's touched stack and the server's buffers (about 55 KiB measured; twice that allowed).
MAX_RSS_MB=$((64 + IDLE * 128 / 1024))
SEED_PORT=$((PORT_BASE + 10))
RELAY_PORT=$((PORT_BASE + 11))
METRICS_PORT=$((PORT_BASE + 12))
HERE=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 5 000 held connections, a few hundred slow and flooding ones, and their threads' descriptors.
ulimit -n "$(ulimit -Hn)"
if (( $(ulimit -n) < IDLE + 2000 )); then
  echo "relay-load: the descriptor limit ($(ulimit -n)) is too low for $IDLE connections" >&2
  exit 1
fi

"$BIN/kestrix-simnet" --nodes 12 --seed-port "$SEED_PORT" >"$work/simnet.out" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/simnet.out" ]] && break; sleep 0.1; done

cat >"$work/relay.conf" <<CONF
# The relay under test: room for the held connections and the abuse beside them.
seed = http://127.0.0.1:$SEED_PORT/json_rpc
host = 127.0.0.1
port = $RELAY_PORT
allow-loopback-nodes = true
max-connections = $((IDLE + 1000))
max-connections-per-address = $PER_ADDRESS
max-upstream = 256
metrics-listen = 127.0.0.1:$METRICS_PORT
CONF

taskset -c 0,1 "$BIN/kestrix-relay" --config "$work/relay.conf" >"$work/relay.out" &
relay=$!
pids+=("$relay")
for _ in $(seq 100); do grep -q listening "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
grep -q listening "$work/relay.out" || { echo "relay-load: the relay did not start" >&2; exit 1; }

status=0
"$BIN/kestrix-relay-load" --port "$RELAY_PORT" --pid "$relay" --metrics-port "$METRICS_PORT" --idle "$IDLE" \
  --per-address "$PER_ADDRESS" --seconds "$SECONDS_PER_PHASE" --max-rss-mb "$MAX_RSS_MB" || status=1

# Like the bootstrap's packages: from the machine's configured sources, as root or through sudo.
if [[ ${INSTALL_NGINX:-0} == 1 ]] && ! command -v nginx >/dev/null && [[ ! -x /usr/sbin/nginx ]]; then
  echo "relay-load: installing nginx-light for the TLS example's check"
  root=()
  [[ $(id -u) == 0 ]] || root=(sudo)
  "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx-light >/dev/null ||
    { echo "relay-load: could not install nginx-light" >&2; status=1; }
fi
BIN="$BIN" PORT_BASE=$((PORT_BASE + 20)) "$HERE/deploy/relay/check-tls.sh" || status=1
exit $status
