// Frames, prekeys and chains in the WebAssembly build, each operation beside the primitives it
// is made of, as the native benchmarks report them.

#include "bench/wasm/wasm_benchmarks.h"

#include <string>

#include "bench/wasm/median_report.h"
#include "bench/workloads/chain_workloads.h"
#include "bench/workloads/frame_workloads.h"

namespace kx::bench {

// Fixtures are built outside the timed lambdas, so key generation and the sealing of test frames
// stay out of the medians. The pair and the first-sight bundles are function statics that outlive
// this call.
void runFrameBenchmarks(bool withChains) {
  auto& p = framePair();
  auto& firstSight = firstSightBundles();
  // Each result is folded into a volatile, so the optimiser cannot drop a step whose answer is
  // otherwise unused.
  volatile size_t sink = 0;
  for (const size_t size : {size_t{256}, size_t{16384}}) {
    const std::string suffix = "/" + std::to_string(size);
    const auto plain = paddedText(size);
    // The joined name is a temporary that lives until the full expression ends, so its pointer is
    // still valid when the median is printed.
    reportMedian(("sealV2" + suffix).c_str(), 15, 20, [&] { sink = sink + firstSight.seal(plain).size(); });
    reportMedian(("sealV2KnownBundle" + suffix).c_str(), 15, 20, [&] { sink = sink + sealV2Step(p, plain).size(); });
    SealV2Primitives sealParts(p, size);
    reportMedian(("sealV2Primitives" + suffix).c_str(), 15, 20, [&] { sealParts.step(); });
    FirstSightFrames firstSightFrames(p, plain);
    reportMedian(("openV2" + suffix).c_str(), 15, 20, [&] { sink = sink + firstSightFrames.open().plaintext.size(); });
    OpenV2Primitives openParts(p, size);
    reportMedian(("openV2Primitives" + suffix).c_str(), 15, 20, [&] { openParts.step(); });
    // One frame is opened 15 x 20 = 300 times. Only the first open may have to derive the prekey's
    // keys, and the median hides that outlier.
    const auto frame = sealV2Step(p, plain);
    reportMedian(("openV2KnownPrekey" + suffix).c_str(), 15, 20,
                 [&] { sink = sink + openV2Step(p, frame).plaintext.size(); });
    OpenV2KnownPrekeyPrimitives knownParts(size);
    reportMedian(("openV2KnownPrekeyPrimitives" + suffix).c_str(), 15, 20, [&] { knownParts.step(); });
  }
  reportMedian("checkPrekeyBundle", 15, 50, [&] { sink = sink + firstSight.check(); });
  reportMedian("checkPrekeyBundleKnown", 15, 50, [&] { sink = sink + checkBundleStep(p); });
  reportMedian("checkPrekeyBundlePrimitives", 15, 50, [&] { sink = sink + checkBundlePrimitivesStep(p); });
  // Works on its own copy of Bob's state, so 300 rotations leave the shared pair's prekey alone.
  RotationStep rotation(p);
  reportMedian("currentPrekeyRotation", 15, 20, [&] { sink = sink + rotation.step().bundle.size(); });
  RotationPrimitives rotationParts(p);
  reportMedian("currentPrekeyRotationPrimitives", 15, 20, [&] { rotationParts.step(); });

  if (!withChains) return;
  for (const bool shuffled : {false, true}) {
    const auto messages = chainedMessages(10000, shuffled);
    // One step receives all 10000 messages into a new store, so the three samples do not affect
    // each other.
    reportMedian(shuffled ? "receive10000/shuffled" : "receive10000/in-order", 3, 1,
                 [&] { sink = sink + receiveAll(messages); });
  }
}

}  // namespace kx::bench
