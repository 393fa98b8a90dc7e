#include <sodium.h>

#include "bench/wasm/wasm_benchmarks.h"

#include <cstring>

// --quick leaves out the long chain workloads (the browser comparison times single operations).
int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  kx::bench::runProfileBenchmarks();
  kx::bench::runFrameBenchmarks(!quick);
  kx::bench::runPhotoBenchmarks();
  kx::bench::runIdentityBenchmarks();
  return 0;
}
