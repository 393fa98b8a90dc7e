#include <sodium.h>

#include "bench/wasm/wasm_benchmarks.h"

int main() {
  if (sodium_init() < 0) return 1;
  kx::bench::runProfileBenchmarks();
  kx::bench::runFrameBenchmarks();
  return 0;
}
