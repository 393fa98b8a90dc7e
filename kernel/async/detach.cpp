#include "kernel/async/detach.h"

#include <cstdio>

namespace kx {

void reportEscapedFailure(std::exception_ptr error) noexcept {
  // Only the kind of failure is printed: messages may carry user data.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception&) {
    std::fputs("kestrix: a background task failed without handling its error\n", stderr);
  } catch (...) {
    std::fputs("kestrix: a background task failed with a non-standard error\n", stderr);
  }
}

}  // namespace kx
