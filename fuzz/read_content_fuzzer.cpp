// Whatever a contact's post contains once opened, reading it as content either yields a record
// or is dropped, and the chain and edit rules take any such record without failing.

#include <cstddef>
#include <cstdint>

#include "kernel/messaging/chain_notices.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_content.h"
#include "kernel/messaging/received_edits.h"

namespace {

class CountingRandom final : public kx::RandomSource {
 public:
  // Counts 1, 2, 3 and so on, wrapping from 255 to 0, so an input that fails does so again when it
  // is replayed.
  void fill(uint8_t* out, size_t size) override {
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(next_++);
  }

 private:
  uint8_t next_ = 1;
};

const std::string kOwn = "05" + std::string(64, 'b');
const std::string kPeer = "05" + std::string(64, 'a');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto content = kx::parseContent(kx::Bytes(data, data + size));
  if (!content) return 0;
  (void)kx::normaliseReply(content->value("reply", kx::Value()));
  // The same content is tried under both values of the flag, each time with a store of its own.
  for (bool v2 : {true, false}) {
    if (kx::classifyContent(*content, v2) != kx::ContentKind::Text) continue;
    const auto received = kx::readReceivedText(*content, kPeer, v2, "h", 1765584000000, 0);
    // The record is the store's only message and also the one handed in as an edit.
    kx::Value store = {{"messages", kx::Value::array({received.record})}};
    (void)kx::applyReceivedEdit(store, kPeer, received.record);
    if (!received.link) continue;
    CountingRandom random;
    // This reference comes from a call on the store, which applyChainReceive is then given to work
    // on, so the chain is looked up again below instead of being reused.
    kx::Value& state = kx::chainFor(store, kOwn, kPeer, random);
    auto result = kx::receiveChained(state, kOwn, kPeer, *received.link, received.record, 1765584000000);
    (void)kx::applyChainReceive(store, kPeer, result, 1765584000000);
    // The time passed is exactly 180000 ms after the receive, equal to the limit given, so the
    // check runs right at the boundary.
    auto expired = kx::expireGaps(kx::chainFor(store, kOwn, kPeer, random), 1765584000000 + 180000, 180000);
    (void)kx::applyChainReceive(store, kPeer, expired, 1765584000000);
  }
  return 0;
}
