# Shared helpers for the dependency bootstrap. Sourced, never run.
set -Eeuo pipefail

KESTRIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KESTRIX_CACHE=${KESTRIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrix}
DEPS_CACHE="$KESTRIX_CACHE/deps"
JOBS=${JOBS:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

CURRENT_STEP=""

step() {
  CURRENT_STEP=$1
  printf '==> %s\n' "$1"
}

# Every failure names the step it happened in and what the user can do about it.
on_error() {
  local status=$?
  printf '\nbootstrap failed in step: %s (exit status %s)\n' "${CURRENT_STEP:-setup}" "$status" >&2
  if [ -n "${STEP_HINT:-}" ]; then
    printf 'what to do: %s\n' "$STEP_HINT" >&2
  else
    printf 'what to do: read the output above, fix the cause, and run "make deps" again; finished steps are kept.\n' >&2
  fi
  exit "$status"
}
trap on_error ERR

as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    STEP_HINT="run this as root or install sudo"
    echo "need root for: $*" >&2
    return 1
  fi
}

# A fingerprint of the compiler and of the script that holds a dependency's build flags, so that
# changing either produces a new cache entry rather than reusing a stale one.
toolchain_key() {
  local compiler=$1 script=$2 banner
  # The whole banner is read before its first line is taken: cutting the pipe early would kill the
  # compiler with SIGPIPE now and then, and pipefail would fail the step.
  banner=$("$compiler" --version 2>/dev/null) || true
  { printf '%s\n' "${banner%%$'\n'*}"; sha256sum "$script" | cut -d' ' -f1; } | sha256sum | cut -c1-12
}

# Versions of a source package served by suites whose name starts with the given release,
# newest first.
source_versions() {
  local pkg=$1 release=$2
  apt-cache madison "$pkg" 2>/dev/null |
    awk -F'|' -v rel="$release" '$3 ~ /Sources/ { split($3, w, " "); if (index(w[2], rel) == 1) { gsub(/ /, "", $2); print $2 } }' |
    sort -u -r -V
}

# Builds a Debian source package once per (version, toolchain, build script) and links the result
# into out/deps/NAME. Versions are tried newest first because the index can list a version the
# pool no longer serves; the first one that downloads is built. The result is copied into the
# cache only after the build finished, so a half-built tree is never taken as done.
#   build_source_package NAME PACKAGE RELEASE MIN_UPSTREAM COMPILER BUILDER
# BUILDER runs inside the unpacked source tree with the install prefix as its argument.
build_source_package() {
  local name=$1 pkg=$2 release=$3 min=$4 compiler=$5 builder=$6
  local tkey versions version upstream dest work
  STEP_HINT="run 'make deps' again; if a download keeps failing, run 'apt-get update' and check the network"
  tkey=$(toolchain_key "$compiler" "${BASH_SOURCE[1]}")
  versions=$(source_versions "$pkg" "$release")
  [ -n "$versions" ] || { echo "no source versions of $pkg for $release are listed" >&2; return 1; }
  for version in $versions; do
    upstream=${version#*:}
    upstream=${upstream%%-*}
    if [ -n "$min" ] && ! dpkg --compare-versions "$upstream" ge "$min"; then
      continue
    fi
    dest="$DEPS_CACHE/$name-${version//[:~+]/_}-$tkey"
    if [ ! -f "$dest/.complete" ]; then
      # A version found missing from the pool is not asked for again for a day.
      local unserved="$DEPS_CACHE/unserved/$pkg=${version//[:~+]/_}"
      if [ -f "$unserved" ] && [ -z "$(find "$unserved" -mmin +1440 2>/dev/null)" ]; then
        continue
      fi
      mkdir -p "$DEPS_CACHE"
      work=$(mktemp -d "$DEPS_CACHE/.build-$name.XXXXXX")
      if ! (cd "$work" && apt-get source --download-only "$pkg=$version" >/dev/null 2>&1); then
        echo "    $pkg $version is listed but not served; trying an older one"
        mkdir -p "$DEPS_CACHE/unserved"
        touch "$unserved"
        rm -rf "$work"
        continue
      fi
      echo "    building $name from $pkg $version (log: $work/build.log)"
      local started=$SECONDS
      # The builder runs in a subshell of its own with errexit in force: inside an `if` (or
      # before `||`) bash ignores errexit, and a builder whose compile failed would then end with
      # a successful copy and be kept as done, with no library in it.
      local status=0
      set +e
      trap - ERR
      (
        set -e
        trap - ERR
        cd "$work"
        dpkg-source --no-check -x ./*.dsc src >"$work/build.log" 2>&1
        cd src
        "$builder" "$work/prefix"
      ) >>"$work/build.log" 2>&1
      status=$?
      trap on_error ERR
      set -e
      if [ "$status" -ne 0 ]; then
        echo "build of $name failed; last lines of $work/build.log:" >&2
        tail -n 30 "$work/build.log" >&2
        STEP_HINT="read $work/build.log, fix the cause, and run 'make deps' again"
        return 1
      fi
      rm -rf "$dest.partial"
      cp -a "$work/prefix" "$dest.partial"
      printf '%s\n' "$pkg $version" >"$dest.partial/SOURCE"
      touch "$dest.partial/.complete"
      rm -rf "$dest"
      mv "$dest.partial" "$dest"
      rm -rf "$work"
      echo "    built $name in $((SECONDS - started)) s"
    fi
    mkdir -p "$KESTRIX_ROOT/out/deps"
    ln -sfn "$dest" "$KESTRIX_ROOT/out/deps/$name"
    echo "    $name: $pkg $version"
    return 0
  done
  echo "no version of $pkg ${min:+at least $min }could be downloaded" >&2
  return 1
}
