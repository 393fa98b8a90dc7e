#!/usr/bin/env bash
# A long fuzzing run: every target for SECONDS each, one after another, then a table of what
# each run reached, read from libFuzzer's own output. Undefined behaviour stops a run like a
# crash does, so it is written as a finding too. Each target's log and findings are kept under
# OUT/fuzz/long/<target>/.
#   fuzz_long.sh FUZZ_BIN_DIR OUT SECONDS TARGET...
set -uo pipefail
cd "$(dirname "$0")/.."

bin=$1
out=$2
seconds=$3
shift 3

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

rows=()
total_findings=0
for target in "$@"; do
  dir=$out/fuzz/long/$target
  rm -rf "$dir"
  mkdir -p "$dir/findings" "$out/fuzz/corpus/$target"
  echo "==> $target ($seconds s)"
  # shellcheck disable=SC2046 # the options file holds several flags on one line
  "$bin/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/findings/" \
    $(cat "fuzz/$target.options" 2>/dev/null) "$out/fuzz/corpus/$target" >"$dir/log" 2>&1
  status=$?
  # The last status line ("#N DONE cov: X ft: Y corp: Z/…", or the last pulse before a finding).
  last=$(grep -E '^#[0-9]+[[:space:]]+[A-Z]+[[:space:]].*cov: ' "$dir/log" | tail -n 1)
  field() { sed -nE "s/.*[[:space:]]$1: ([0-9]+).*/\\1/p" <<<"$last"; }
  cov=$(field cov)
  ft=$(field ft)
  corp=$(sed -nE 's/.*[[:space:]]corp: ([0-9]+)\/.*/\1/p' <<<"$last")
  execs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$dir/log" | tail -n 1)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+)[[:space:]].*/\1/p' <<<"$last")
  findings=$(find "$dir/findings" -type f | wc -l)
  if [ "$findings" -eq 0 ] && [ $status -ne 0 ]; then
    findings=1  # stopped without writing an input: the log says why
  fi
  total_findings=$((total_findings + findings))
  rows+=("$(printf '%-22s %12s %7s %8s %7s %9s' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$findings")")
  echo "    ${last:-(no status line; see $dir/log)}"
done

echo
echo "==> fuzz-long: $seconds s per target"
printf '%-22s %12s %7s %8s %7s %9s\n' target executions cov features corpus findings
for row in "${rows[@]}"; do echo "$row"; done
if [ $total_findings -ne 0 ]; then
  echo "Findings are in $out/fuzz/long/<target>/findings, with each run's log beside them."
  exit 1
fi
