#!/usr/bin/env bash
# Debian packages the build, the tests and the tools need. Only missing ones are installed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step "Debian packages"
STEP_HINT="install the packages named above with apt-get (as root), then run 'make deps' again"

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config dpkg-dev autoconf automake libtool ca-certificates
  clang clang-format clang-tidy libclang-rt-14-dev
  emscripten nodejs
  libsodium-dev libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libutf8proc-dev libmicrohttpd-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  chromium
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  python3-fonttools python3-brotli
  libwebkitgtk-6.0-dev webkit2gtk-driver xvfb xauth dbus minisign
)

installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "installed" { sub(/:.*/, "", $1); print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p" <<<"$installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "    installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
