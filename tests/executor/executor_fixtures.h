#pragma once
// A fake core module for the executor: each operation checks the arguments it is given the way
// the real one does (count, types, sizes) and answers with bytes of the real layout. Tests
// replace single operations to make the module misbehave.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/core_module.h"

namespace kx::exectest {

using core::Bytes;
using Json = nlohmann::json;

// A core state in the fixed record framing: identity, contacts (in the order given), prekeys,
// signer seed, inbox seed.
Bytes coreState(const std::vector<std::string>& contacts = {}, uint8_t fill = 0x11);
Bytes record(uint8_t kind, const Bytes& body);
Bytes contactRecord(const std::string& name);
// A kind-4 bundle record without (or with) a one-time prekey.
Bytes prekeyBundle(bool withOneTimeKey = false);
// A pool post with `x25519` and `kyber` keys and both signatures.
Bytes poolPost(uint32_t x25519, uint32_t kyber);

Json bytes(size_t size, uint8_t fill = 0x42);
Json mailbox();
// A byte-string value's bytes.
Bytes bin(const Json& value);

// The random source tests hand the executor: a recognisable pattern.
constexpr uint8_t kRandomByte = 0x5A;
void patternRandom(uint8_t* out, size_t size);

class FakeCore {
 public:
  FakeCore();
  // The module over the current operations (later changes to `ops` do not reach it).
  core::Module module() const { return core::Module(ops); }
  // Names of the operations called, in order.
  const std::vector<std::string>& calls() const { return *calls_; }

  std::map<std::string, core::Operation> ops;

 private:
  std::shared_ptr<std::vector<std::string>> calls_;
};

// A request of `kind` that passes every bound.
Json validRequest(const std::string& kind);

}  // namespace kx::exectest
