#!/usr/bin/env bash
# Proves the TLS example (nginx-kestrix-relay.conf) works: nginx with that very file, its names,
# ports and certificate paths substituted, in front of a relay with `trusted-proxy = 127.0.0.1`,
# itself in front of simnet; /v1/health, /v1/seed and an onion request over https, checked with
# curl against a throw-away self-signed certificate. Installs nothing: without nginx it says so
# and succeeds (`make relay-load` installs nginx-light first). nginx runs as an unprivileged
# process on ports of its own.
#
#   BIN=out/bin PORT_BASE=19520 deploy/relay/check-tls.sh
#
# Ports PORT_BASE (seed), +1 (relay), +2 (https). Exits non-zero when a check fails.
set -euo pipefail

BIN=${BIN:-out/bin}
PORT_BASE=${PORT_BASE:-19520}
SEED_PORT=$PORT_BASE
RELAY_PORT=$((PORT_BASE + 1))
TLS_PORT=$((PORT_BASE + 2))
NAME=relay.test
HERE=$(cd "$(dirname "$0")" && pwd)

NGINX=$(command -v nginx || true)
[[ -z "$NGINX" && -x /usr/sbin/nginx ]] && NGINX=/usr/sbin/nginx
if [[ -z "$NGINX" ]]; then
  echo "check-tls: nginx is not installed; skipped (apt-get install nginx-light to run it)"
  exit 0
fi

work=$(mktemp -d)
chmod 0755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
check() {  # NAME CONDITION-RESULT
  if [[ $2 == yes ]]; then echo "  ok   $1"; else echo "  FAIL $1"; failed=1; fi
}

"$BIN/kestrix-simnet" --nodes 12 --seed-port "$SEED_PORT" >"$work/simnet.out" &
pids+=($!)
cat >"$work/relay.conf" <<CONF
seed = http://127.0.0.1:$SEED_PORT/json_rpc
port = $RELAY_PORT
allow-loopback-nodes = true
trusted-proxy = 127.0.0.1
max-connections-per-address = 1
CONF
"$BIN/kestrix-relay" --config "$work/relay.conf" >"$work/relay.out" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/relay.out" 2>/dev/null && break; sleep 0.1; done

# A throw-away certificate for the test's own name, valid for a day; the key never leaves $work.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=$NAME" \
  -addext "subjectAltName=DNS:$NAME" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# The example as shipped, with only its deployment values replaced; the port-80 redirect is
# dropped (a privileged port).
sed -e "s|relay.example.org|$NAME|g" \
  -e "s|/etc/letsencrypt/live/$NAME/fullchain.pem|$work/cert.pem|; s|/etc/letsencrypt/live/$NAME/privkey.pem|$work/key.pem|" \
  -e "s|listen 443 ssl http2;|listen 127.0.0.1:$TLS_PORT ssl http2;|; /listen \[::\]:443/d" \
  -e "s|server 127.0.0.1:8378;|server 127.0.0.1:$RELAY_PORT;|" \
  "$HERE/nginx-kestrix-relay.conf" | awk '/^server \{/ { n++ } n < 2' >"$work/site.conf"
grep -q "listen 127.0.0.1:$TLS_PORT ssl" "$work/site.conf" && grep -q "$work/cert.pem" "$work/site.conf" &&
  grep -q "server 127.0.0.1:$RELAY_PORT;" "$work/site.conf" || { echo "check-tls: the example's values were not found" >&2; exit 1; }
mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    include $work/site.conf;
}
CONF
run_unprivileged=()
if [[ $(id -u) == 0 ]]; then
  chown -R nobody "$work/nginx"
  chmod 0644 "$work/key.pem"
  run_unprivileged=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
"${run_unprivileged[@]}" "$NGINX" -p "$work/nginx" -c "$work/nginx.conf" -e "$work/nginx/error.log" &
pids+=($!)

curl_tls() {
  curl -sS --max-time 10 --cacert "$work/cert.pem" --resolve "$NAME:$TLS_PORT:127.0.0.1" "$@"
}
for _ in $(seq 100); do curl_tls -o /dev/null "https://$NAME:$TLS_PORT/v1/health" 2>/dev/null && break; sleep 0.1; done

echo "check-tls: nginx $("$NGINX" -v 2>&1 | sed 's|.*/||') on https://$NAME:$TLS_PORT in front of the relay"
health=$(curl_tls -w ' %{http_code}' "https://$NAME:$TLS_PORT/v1/health" || true)
check "/v1/health answers 200 ok over https" "$([[ $health == "ok 200" ]] && echo yes)"

query='{"jsonrpc":"2.0","id":"0","method":"get_n_service_nodes","params":{"active_only":true,"limit":20}}'
seed=$(curl_tls -H 'Content-Type: text/plain' --data "$query" "https://$NAME:$TLS_PORT/v1/seed" || true)
node=$(python3 -c 'import json,sys; n=json.load(sys.stdin)["result"]["service_node_states"][0]; print(n["public_ip"]+"/"+str(n["storage_port"]))' <<<"$seed" 2>/dev/null || true)
check "/v1/seed forwards get_n_service_nodes" "$([[ -n $node ]] && echo yes)"

onion=$(curl_tls -D "$work/onion.headers" -o /dev/null -w '%{http_code}' --data-binary 'not an onion' \
  "https://$NAME:$TLS_PORT/v1/onion/$node" || true)
check "an onion request reaches the service node ($node)" \
  "$([[ $onion == 200 ]] && grep -qi '^x-snode-status: [0-9]' "$work/onion.headers" && echo yes)"

verify=$(curl -sS --max-time 10 --resolve "$NAME:$TLS_PORT:127.0.0.1" -o /dev/null "https://$NAME:$TLS_PORT/v1/health" 2>&1 || true)
check "a client without the certificate is refused" "$([[ $verify == *certificate* ]] && echo yes)"

metrics=$(curl_tls -o /dev/null -w '%{http_code}' "https://$NAME:$TLS_PORT/metrics" || true)
check "/metrics is not served through the proxy" "$([[ $metrics == 404 ]] && echo yes)"

# The relay counts each client behind the proxy on its own (cap 1 here), not the proxy: slow
# onion requests at once from four client addresses all pass; two at once from one address, or
# from one address naming others in a forged X-Forwarded-For, leave one turned away (429).
for i in $(seq 0 11); do
  curl -sS --max-time 5 -o /dev/null --data "{\"node\":$i,\"mode\":\"delay\",\"delayMs\":1500}" \
    "http://127.0.0.1:$SEED_PORT/admin/behaviour"
done
slow_onions() {  # SOURCE-ADDRESS [FORGED-ADDRESS]; prints the status
  curl_tls --interface "$1" ${2:+-H "X-Forwarded-For: $2"} -o /dev/null -w '%{http_code}\n' --data-binary 'slow' \
    "https://$NAME:$TLS_PORT/v1/onion/$node" || true
}
statuses() { sort | uniq -c | awk '{ printf "%s%s×%s", sep, $2, $1; sep=" " }'; }
apart=$(for a in 2 3 4 5; do slow_onions "127.0.0.$a" & done; wait)
check "four clients at once behind the proxy are all served ($(statuses <<<"$apart"))" \
  "$([[ $(grep -c '^200$' <<<"$apart") == 4 ]] && echo yes)"
together=$(for _ in 1 2; do slow_onions 127.0.0.6 & done; wait)
check "two at once from one client: one turned away ($(statuses <<<"$together"))" \
  "$([[ $(grep -c '^200$' <<<"$together") == 1 && $(grep -c '^429$' <<<"$together") == 1 ]] && echo yes)"
forged=$(for f in 203.0.113.1 203.0.113.2; do slow_onions 127.0.0.7 "$f" & done; wait)
check "a forged X-Forwarded-For does not make one client two ($(statuses <<<"$forged"))" \
  "$([[ $(grep -c '^200$' <<<"$forged") == 1 && $(grep -c '^429$' <<<"$forged") == 1 ]] && echo yes)"

if [[ $failed != 0 ]]; then
  echo "check-tls: failed; nginx said:" >&2
  tail -n 20 "$work/nginx/error.log" >&2 || true
  exit 1
fi
echo "check-tls: all checks passed"
