#!/usr/bin/env bash
# `make run-desktop`: the local network and the app's web server, as `make run` starts them (so a
# browser profile can talk to the desktop one), a local update server offering one signed newer
# release, and the desktop shell in a window. The shell runs from a copy, because an update
# replaces the program it runs from; its profile lives in out/desktop, apart from a real one.
#   SHELL_BIN  the shell built for the local update channel
#   SIGNING    the folder of the local update key (key.pub, key.sec)
#   UPDATE_PORT, PORT, RELAY as for make run
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
state=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT INT TERM

PORT=${PORT:-8377} RELAY=${RELAY:-http://127.0.0.1:8378} "$root/scripts/run.sh" &
pids+=($!)

mkdir -p "$state/bin"
install -m 0755 "$SHELL_BIN" "$state/bin/kestrix"
# The release on offer is this same program under the next version, signed by the local key.
cp "$SHELL_BIN" "$state/release"
minisign -S -s "$SIGNING/key.sec" -m "$state/release" -x "$state/release.minisig" -t "version:0.2.2 file:kestrix" </dev/null >/dev/null
node "$root/scripts/desktop-update-server.mjs" "${UPDATE_PORT:-8380}" 0.2.2 "$state/release" "$state/release.minisig" &
pids+=($!)

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display to open a window on; on a machine without one, try: xvfb-run -a make run-desktop" >&2
  exit 1
fi
sleep 1
echo "the desktop app opens in its window (profile in out/desktop; stop with Ctrl-C)"
XDG_DATA_HOME="$root/out/desktop/data" XDG_CACHE_HOME="$root/out/desktop/cache" "$state/bin/kestrix" "$@" &
pids+=($!)
wait "${pids[-1]}"
