/*
 * Formats the wrong-length message; "seed", 32 and 31 give "seed: forventede 32 B, fik 31".
 */
#include "core/pq/pq_error.h"

namespace kx::pq {

std::string lengthErrorText(const std::string& field, size_t expected, size_t got) {
  return field + ": forventede " + std::to_string(expected) + " B, fik " + std::to_string(got);
}

}  // namespace kx::pq
