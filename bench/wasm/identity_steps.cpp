// The identity stack's costly steps in the WebAssembly build, under the names the native
// benchmarks report them.

#include "bench/wasm/median_report.h"
#include "bench/wasm/wasm_benchmarks.h"
#include "bench/workloads/identity_workloads.h"

namespace kx::bench {

void runIdentityBenchmarks() {
  volatile double sink = 0;
  MlDsaWorkload mldsa;
  reportMedian("mldsa65Sign1KB", 15, 10, [&] { mldsa.sign(); });
  reportMedian("mldsa65Verify1KB", 15, 10, [&] { sink = sink + mldsa.verify(); });

  const DeviceListWorkload lists;
  reportMedian("deviceListVerify16", 15, 5, [&] { sink = sink + lists.verify(); });
  reportMedian("deviceListVerifyNext16", 15, 5, [&] { sink = sink + lists.verifyNext(); });

  const HpkeWorkload hpke;
  reportMedian("hpkeSeal1MiB", 9, 1, [&] { sink = sink + static_cast<double>(hpke.seal().size()); });
  reportMedian("hpkeOpen1MiB", 9, 1, [&] { sink = sink + static_cast<double>(hpke.open()); });
}

}  // namespace kx::bench
