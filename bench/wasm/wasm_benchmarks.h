#pragma once

namespace kx::bench {

void runProfileBenchmarks();
void runFrameBenchmarks();

}  // namespace kx::bench
