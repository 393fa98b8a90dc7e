#pragma once

namespace kx::bench {

void runProfileBenchmarks();
// withChains: also the 10 000-message chain receives (tens of seconds).
void runFrameBenchmarks(bool withChains);
void runPhotoBenchmarks();
void runIdentityBenchmarks();

}  // namespace kx::bench
