// Preparing a photo for sending, the whole way: header checks, decoding (DCT-scaled for the
// JPEG), the box filter, the turn, both encodes and their re-checks. This is what the interface's
// preview and every send wait for, and what each received photo costs its receiver.

#include <benchmark/benchmark.h>

#include "bench/workloads/photo_workloads.h"
#include "kernel/photos/photo_reencode.h"

namespace {

// `smaller`: the first JPEG was over the limit, so the second attempt ran too (a grainy photo at
// 1920 pixels usually is).
void preparePhotoBench(benchmark::State& state, const kx::photos::Bytes& bytes) {
  bool smaller = false;
  for (auto _ : state) {
    const auto prepared = kx::photos::preparePhoto(bytes);
    if (prepared.outcome != kx::photos::PrepareOutcome::Ready) state.SkipWithError("not ready");
    smaller = prepared.smaller;
    benchmark::DoNotOptimize(prepared.photo.full.data());
  }
  state.counters["inputMB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["smaller"] = smaller ? 1 : 0;
}

void BM_PreparePhotoJpeg12mp(benchmark::State& state) { preparePhotoBench(state, kx::bench::cameraJpeg12mp()); }
void BM_PreparePhotoPng4mp(benchmark::State& state) { preparePhotoBench(state, kx::bench::png4mp()); }

BENCHMARK(BM_PreparePhotoJpeg12mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparePhotoPng4mp)->Unit(benchmark::kMillisecond);

}  // namespace
