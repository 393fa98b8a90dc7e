#pragma once
// Every job the kernel offloads, for a module instance that exists only to run them (a web
// worker). Jobs the instance already has keep their registration.

namespace kx {

void registerStandardOffloadJobs();

}  // namespace kx
