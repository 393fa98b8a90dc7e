// Preparing a photo in the WebAssembly build (portable libjpeg-turbo, no SIMD): the same photos
// as bench/photo_bench.cpp, for the native-to-WebAssembly ratio.

#include "bench/wasm/median_report.h"
#include "bench/wasm/wasm_benchmarks.h"
#include "bench/workloads/photo_workloads.h"
#include "kernel/photos/photo_reencode.h"

namespace kx::bench {

void runPhotoBenchmarks() {
  volatile size_t sink = 0;
  const auto& jpeg = cameraJpeg12mp();
  const auto& png = png4mp();
  reportMedian("preparePhoto/jpeg12mp", 7, 1, [&] { sink = sink + photos::preparePhoto(jpeg).photo.full.size(); });
  reportMedian("preparePhoto/png4mp", 7, 1, [&] { sink = sink + photos::preparePhoto(png).photo.full.size(); });
}

}  // namespace kx::bench
