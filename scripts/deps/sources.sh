#!/usr/bin/env bash
# Adds source-package entries derived from the machine's own Debian sources, for this release
# and for the next one (which carries OpenSSL 3.5). The mirror addresses are copied, never typed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step "Debian source entries"
STEP_HINT="check that /etc/apt/sources.list.d/debian.sources exists and lists this machine's Debian mirror"

own=/etc/apt/sources.list.d/debian.sources
target=/etc/apt/sources.list.d/kestrix-src.sources
[ -r "$own" ] || { echo "no $own to derive source entries from" >&2; false; }

. /etc/os-release
current=${VERSION_CODENAME:-bookworm}
next=trixie

# One deb-src stanza per stanza of the machine's file: same URIs, same key, the same suites plus
# their counterparts in the next release.
generated=$(awk -v cur="$current" -v nxt="$next" '
  function flush() {
    if (uris != "" && suites != "") {
      n = split(suites, s, " "); out = ""
      for (i = 1; i <= n; i++) { t = s[i]; out = out " " t; u = t; sub("^" cur, nxt, u); if (u != t) out = out " " u }
      printf "Types: deb-src\nURIs: %s\nSuites:%s\nComponents: %s\n", uris, out, comps
      if (key != "") printf "Signed-By: %s\n", key
      printf "\n"
    }
    uris = ""; suites = ""; comps = "main"; key = ""
  }
  BEGIN { comps = "main" }
  /^[[:space:]]*$/ { flush(); next }
  /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
  /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
  /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
  /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); key = $0 }
  END { flush() }
' "$own")

stamp="$KESTRIX_CACHE/apt-update.stamp"
if [ ! -f "$target" ] || [ "$(cat "$target")" != "$generated" ]; then
  printf '%s\n' "$generated" | as_root tee "$target" >/dev/null
  rm -f "$stamp"
fi

# The package index is refreshed once after the entries change and then at most daily, so warm
# runs stay fast but a mirror that has moved on is still noticed.
if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440 2>/dev/null)" ]; then
  STEP_HINT="the package index could not be refreshed; check the network and run 'make deps' again"
  as_root apt-get update -qq
  mkdir -p "$KESTRIX_CACHE"
  touch "$stamp"
fi
