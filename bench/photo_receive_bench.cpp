// Receiving one photo of twelve full chunks (the largest there is), the kernel's whole share after
// the frames are open: each part checked and collected, the finished photo re-encoded by our own
// encoder, sealed and kept in the store in one batch. Frame opening is measured in frame_bench.

#include <benchmark/benchmark.h>

#include "bench/workloads/photo_workloads.h"
#include "kernel/photos/photo_book.h"
#include "kernel/photos/photo_chunks.h"
#include "kernel/photos/photo_limits.h"
#include "kernel/photos/photo_reencode.h"
#include "tests/support/inline_platform.h"

namespace {

using kx::Value;

// A photo whose full image needs all twelve chunks: a grainy 1920 x 1440 JPEG at the highest
// quality that still fits the limit, as a sender's encoder could make one.
kx::photos::Bytes twelveChunkJpeg() {
  const auto grainy = kx::test::imageOf({1920, 1440}, [noise = kx::test::Noise{}](uint32_t x, uint32_t y) mutable {
    return kx::bench::grainy(noise, x, y);
  });
  for (int quality = 98; quality > 40; --quality) {
    kx::photos::Bytes jpeg = kx::test::writeJpeg(grainy, quality);
    if (jpeg.size() <= kx::photos::kFullLimit) return jpeg;
  }
  return {};
}

const std::vector<Value>& twelveChunkParts() {
  static const std::vector<Value> parts = [] {
    const auto thumb = kx::photos::preparePhoto(kx::bench::cameraJpeg12mp()).photo.thumb;
    auto chunks = kx::photos::cutPhotoChunks(std::string(32, 'a'), thumb, twelveChunkJpeg());
    std::vector<Value> out;
    for (auto& chunk : chunks.value_or(std::vector<Value>())) {
      chunk["v"] = 2;
      chunk["type"] = "img";
      chunk["id"] = "m";
      chunk["ts"] = 1700000000000;
      chunk["dt"] = 0;
      out.push_back(chunk);
    }
    return out;
  }();
  return parts;
}

void BM_ReceivePhotoOfTwelveChunks(benchmark::State& state) {
  const auto& parts = twelveChunkParts();
  kx::test::ManualClock steady;
  kx::test::InlinePlatform platform(steady);
  kx::test::MemoryDatabase db;
  kx::test::CountingRandom sealRandom;
  auto sealer = std::make_shared<const kx::Sealer>(kx::SecretBytes(32), sealRandom);
  kx::BackgroundWork background;
  kx::PhotoBook::Hooks hooks;
  hooks.knownContact = [](const std::string&) { return true; };
  hooks.disappearMs = [](const std::string&) { return int64_t{0}; };
  kx::PhotoBook book(platform, background,
                     std::make_unique<kx::photos::PhotoStore>(db, sealer, platform.locks(), platform.random()),
                     std::move(hooks));
  // Each round is another sender, so nothing is a repeat and no contact's limit is reached.
  int sender = 0;
  size_t released = 0;
  for (auto _ : state) {
    const std::string from = "05" + std::to_string(++sender);
    for (const auto& part : parts) book.take(from, part, from + "-" + part["n"].dump());
    released = kx::test::runTask(platform.loop(), book.keepFinished()).size();
    if (released != parts.size()) state.SkipWithError("the photo was not kept");
  }
  state.counters["chunks"] = static_cast<double>(parts.size() - 1);
}

BENCHMARK(BM_ReceivePhotoOfTwelveChunks)->Unit(benchmark::kMillisecond);

}  // namespace
