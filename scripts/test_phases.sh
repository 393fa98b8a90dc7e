#!/usr/bin/env bash
# `make test` phase by phase: each phase is one make target, run in order and stopped at the first
# failure, as make would. At the end, pass or fail, a table of how long each phase took and how
# many compiles the compiler cache answered, so a phase that grows shows in every CI log.
#   test_phases.sh TARGET...
set -uo pipefail
cd "$(dirname "$0")/.."

names=()
seconds=()
failed=""
ccache --zero-stats >/dev/null 2>&1 || true
started=$SECONDS
for target in "$@"; do
  begin=$SECONDS
  make --no-print-directory "$target"
  status=$?
  names+=("$target")
  seconds+=($((SECONDS - begin)))
  if [ $status -ne 0 ]; then
    failed=$target
    break
  fi
done

echo
echo "==> make test, phase by phase"
for i in "${!names[@]}"; do
  printf '    %-14s %5d s\n' "${names[$i]}" "${seconds[$i]}"
done
printf '    %-14s %5d s\n' "total" $((SECONDS - started))
if command -v ccache >/dev/null 2>&1; then
  # ccache 4.7's summary line: "Hits: 812 / 840 (96.67%)".
  hits=$(ccache --show-stats 2>/dev/null |
    awk '/^ *Hits:/ { printf "%d of %d compiles (%.0f %%)", $2, $4, ($4 > 0 ? 100 * $2 / $4 : 0); exit }')
  echo "    compiler cache: ${hits:-no compiles} answered from $(ccache --get-config cache_dir 2>/dev/null)"
fi
if [ -n "$failed" ]; then
  echo "==> failed in: $failed"
  exit 1
fi
