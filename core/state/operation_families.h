#pragma once
// The parts of the core-state family, one file each, and what they share.

#include <map>
#include <string>
#include <utility>

#include "core/core_module.h"
#include "core/state/core_state.h"

namespace kx::corestate {

void addStateLifecycleOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);
void addBundleOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);
void addStateSigningOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);

// Runs `body`; whatever it throws leaves as CoreError(text), so no inner message (a primitive's,
// a parser's) reaches the caller.
template <typename Body>
core::CoreValue guarded(const char* text, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    throw core::CoreError(text);
  }
}

}  // namespace kx::corestate
