// Sealing and opening v2 frames, checking bundles and rotating prekeys, each beside the summed
// cost of the primitives it is made of, measured in the same run: the gap is our own overhead.

#include <benchmark/benchmark.h>

#include "bench/workloads/frame_workloads.h"

namespace {

using kx::bench::framePair;

// Each seal to a bundle not seen lately, whose signature is verified again: the first message to
// a newly learned bundle.
void sealV2(benchmark::State& state) {
  const auto plain = kx::bench::paddedText(static_cast<size_t>(state.range(0)));
  auto& bundles = kx::bench::firstSightBundles();
  for (auto _ : state) benchmark::DoNotOptimize(bundles.seal(plain));
}
BENCHMARK(sealV2)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

// Seal after seal to one bundle, as the messages of a conversation go: its check is remembered.
void sealV2KnownBundle(benchmark::State& state) {
  const auto plain = kx::bench::paddedText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kx::bench::sealV2Step(framePair(), plain));
}
BENCHMARK(sealV2KnownBundle)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

// The constructor prepares the inputs before the clock starts. The sink is read once after the
// loop, so the compiler cannot discard the steps' results.
void sealV2Primitives(benchmark::State& state) {
  kx::bench::SealV2Primitives work(framePair(), static_cast<size_t>(state.range(0)));
  for (auto _ : state) work.step();
  benchmark::DoNotOptimize(work.sink());
}
BENCHMARK(sealV2Primitives)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

// Each open to a prekey whose opening keys are not remembered, derived from its seed again: the
// first frame to a newly rotated prekey.
void openV2(benchmark::State& state) {
  kx::bench::FirstSightFrames frames(framePair(), kx::bench::paddedText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(frames.open());
}
BENCHMARK(openV2)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

// Open after open to one prekey, as the messages of a poll to the current prekey go.
void openV2KnownPrekey(benchmark::State& state) {
  const auto frame = kx::bench::sealV2Step(framePair(), kx::bench::paddedText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(kx::bench::openV2Step(framePair(), frame));
}
BENCHMARK(openV2KnownPrekey)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

void openV2Primitives(benchmark::State& state) {
  kx::bench::OpenV2Primitives work(framePair(), static_cast<size_t>(state.range(0)));
  for (auto _ : state) work.step();
  benchmark::DoNotOptimize(work.sink());
}
BENCHMARK(openV2Primitives)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

void openV2KnownPrekeyPrimitives(benchmark::State& state) {
  kx::bench::OpenV2KnownPrekeyPrimitives work(static_cast<size_t>(state.range(0)));
  for (auto _ : state) work.step();
  benchmark::DoNotOptimize(work.sink());
}
BENCHMARK(openV2KnownPrekeyPrimitives)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

void checkPrekeyBundle(benchmark::State& state) {
  auto& bundles = kx::bench::firstSightBundles();
  for (auto _ : state) benchmark::DoNotOptimize(bundles.check());
}
BENCHMARK(checkPrekeyBundle)->Unit(benchmark::kMicrosecond);

void checkPrekeyBundleKnown(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kx::bench::checkBundleStep(framePair()));
}
BENCHMARK(checkPrekeyBundleKnown)->Unit(benchmark::kMicrosecond);

void checkPrekeyBundlePrimitives(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kx::bench::checkBundlePrimitivesStep(framePair()));
}
BENCHMARK(checkPrekeyBundlePrimitives)->Unit(benchmark::kMicrosecond);

// One RotationStep lives through the whole loop, so whatever it keeps carries over from one
// iteration to the next; its construction is not timed.
void currentPrekeyRotation(benchmark::State& state) {
  kx::bench::RotationStep work(framePair());
  for (auto _ : state) benchmark::DoNotOptimize(work.step());
}
BENCHMARK(currentPrekeyRotation)->Unit(benchmark::kMicrosecond);

// Built from the same pair as the rotation above, so the two figures differ by the work around the
// primitives and not by their input.
void currentPrekeyRotationPrimitives(benchmark::State& state) {
  kx::bench::RotationPrimitives work(framePair());
  for (auto _ : state) work.step();
}
BENCHMARK(currentPrekeyRotationPrimitives)->Unit(benchmark::kMicrosecond);

}  // namespace
