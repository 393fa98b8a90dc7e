#pragma once
// Google Benchmark does not build for WebAssembly, so the wasm drivers time their steps by hand:
// several samples of a batch of steps each, reporting the median cost of one step.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace kx::bench {

inline void reportMedian(const char* name, int samples, int stepsPerSample, const std::function<void()>& step) {
  std::vector<double> us;
  for (int i = 0; i < samples; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (int j = 0; j < stepsPerSample; ++j) step();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                 stepsPerSample);
  }
  std::sort(us.begin(), us.end());
  const double median = us[us.size() / 2];
  if (median >= 1000)
    std::printf("%-36s median %10.2f ms  (%d samples of %d)\n", name, median / 1000, samples, stepsPerSample);
  else
    std::printf("%-36s median %10.1f us  (%d samples of %d)\n", name, median, samples, stepsPerSample);
}

}  // namespace kx::bench
