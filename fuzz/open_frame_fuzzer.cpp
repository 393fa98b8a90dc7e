// Frames come from strangers: whatever the bytes, opening either yields a message or fails with
// one of the frame errors, and never reads outside the frame.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_accounts.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/message_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& fixture = kx::fuzz::accounts();
  const kx::Bytes frame(data, data + size);
  try {
    (void)kx::openV2(frame, fixture.state, fixture.recipient, fixture.now);
  } catch (const kx::FrameError&) {
  }
  try {
    (void)kx::openV1(frame, fixture.recipient);
  } catch (const kx::FrameError&) {
  }
  return 0;
}
