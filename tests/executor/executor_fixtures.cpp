/*
 * Builds a fake core from small byte writers, a table of named operations that answer with the
 * resulting layouts, and a well-formed request for each kind. A call logs its name, has its
 * arguments checked against a list of shapes, and only then reaches its answer function. Answers
 * mostly ignore the input and return fixed sizes with telling fill bytes. Records use
 * little-endian numbers and pool posts big-endian ones, so the two integer writers must not be
 * swapped.
 */
#include "tests/executor/executor_fixtures.h"

#include <cstring>
#include <stdexcept>

namespace kx::exectest {

namespace {

void le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void be32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void lengthPrefixed(Bytes& out, size_t size, uint8_t fill) {
  le32(out, static_cast<uint32_t>(size));
  out.insert(out.end(), size, fill);
}

// The argument checks of the real operations, reduced to their shapes.
enum class Arg { Bytes, Number, Text, Boolean };
// An exactSize of -1 accepts any length, including none, while 0 demands an empty byte string.
struct Shape {
  Arg type;
  long exactSize = -1;  // for bytes
};

// The count is compared before the loop so that args and shapes can share an index. Each mismatch
// gives the same error text, which names the operation but not the argument.
void check(const std::string& op, const std::vector<core::CoreValue>& args, const std::vector<Shape>& shapes) {
  const std::string text = "fake " + op + ": bad arguments";
  if (args.size() != shapes.size()) throw core::CoreError(text);
  for (size_t i = 0; i < args.size(); ++i) {
    const Shape& s = shapes[i];
    bool ok = false;
    switch (s.type) {
      case Arg::Bytes: {
        const auto* b = std::get_if<Bytes>(&args[i]);
        ok = b && (s.exactSize < 0 || b->size() == static_cast<size_t>(s.exactSize));
        break;
      }
      case Arg::Number:
        ok = std::holds_alternative<double>(args[i]);
        break;
      case Arg::Text:
        ok = std::holds_alternative<std::string>(args[i]);
        break;
      case Arg::Boolean:
        ok = std::holds_alternative<bool>(args[i]);
        break;
    }
    if (!ok) throw core::CoreError(text);
  }
}

// Must run after check(), which has proved that args[0] holds Bytes. An empty state passes kBytes
// and is turned away only here, so answers call this for the test alone and ignore the result.
const Bytes& state(const std::vector<core::CoreValue>& args) {
  const auto& s = std::get<Bytes>(args[0]);
  if (s.empty()) throw core::CoreError("probe: tilstand fejlede");
  return s;
}

constexpr Shape kBytes{Arg::Bytes}, kNumber{Arg::Number}, kText{Arg::Text}, kBoolean{Arg::Boolean};
Shape exact(long n) { return {Arg::Bytes, n}; }

}  // namespace

// The header is seven bytes: three leading bytes and a four-byte little-endian body length. A body
// of 65 bytes therefore gives a record of 72.
Bytes record(uint8_t kind, const Bytes& body) {
  Bytes out = {0xF1, 0x00, kind};
  le32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes contactRecord(const std::string& name) {
  Bytes body;
  le32(body, static_cast<uint32_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  body.insert(body.end(), {0xAB, 0xCD});
  return record(2, body);
}

// Without contacts this is 72 + 207 + 72 + 72 = 423 bytes. The fill shows which kind of operation
// produced a state: 0x11 new, 0x22 filled, 0x33 rotated, 0x44 retired.
Bytes coreState(const std::vector<std::string>& contacts, uint8_t fill) {
  Bytes out = record(1, Bytes(65, fill));
  for (const auto& name : contacts) {
    Bytes c = contactRecord(name);
    out.insert(out.end(), c.begin(), c.end());
  }
  for (uint8_t kind : {3, 5, 6}) {
    Bytes r = record(kind, Bytes(kind == 3 ? 200 : 65, fill));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// The 0 or 1 ahead of the one-time key is written in both cases; only the number and key after it
// are left out. The record is 1806 bytes without them and 4 + 4 + 33 more, 1847, with them.
Bytes prekeyBundle(bool withOneTimeKey) {
  Bytes body;
  le32(body, 7);
  lengthPrefixed(body, 33, 0x05);
  le32(body, withOneTimeKey ? 1 : 0);
  if (withOneTimeKey) {
    le32(body, 99);
    lengthPrefixed(body, 33, 0x05);
  }
  le32(body, 1);
  lengthPrefixed(body, 33, 0x05);
  lengthPrefixed(body, 64, 0x01);
  le32(body, 2);
  lengthPrefixed(body, 1569, 0x08);
  lengthPrefixed(body, 64, 0x02);
  return record(4, body);
}

// Both counts are written even when 0. An x25519 entry takes 4 + 33 bytes, a kyber entry 4 + 1569
// + 64, and 64 + 3309 bytes close the post, so poolPost(40, 0) is 4 + 1480 + 4 + 3373 = 4861
// bytes.
Bytes poolPost(uint32_t x25519, uint32_t kyber) {
  Bytes out;
  be32(out, x25519);
  for (uint32_t i = 0; i < x25519; ++i) {
    be32(out, i + 1);
    out.insert(out.end(), 33, 0x05);
  }
  be32(out, kyber);
  for (uint32_t i = 0; i < kyber; ++i) {
    be32(out, 1000 + i);
    out.insert(out.end(), 1569, 0x08);
    out.insert(out.end(), 64, 0x03);
  }
  out.insert(out.end(), 64 + 3309, 0x04);
  return out;
}

Json bytes(size_t size, uint8_t fill) { return Json::binary(Bytes(size, fill)); }

Bytes bin(const Json& value) {
  const auto& b = value.get_binary();
  return Bytes(b.begin(), b.end());
}

Json mailbox() {
  Bytes m(33, 0x21);
  m[0] = 0x05;
  return Json::binary(m);
}

void patternRandom(uint8_t* out, size_t size) { std::memset(out, kRandomByte, size); }

FakeCore::FakeCore() : calls_(std::make_shared<std::vector<std::string>>()) {
  auto add = [this](const std::string& name, std::vector<Shape> shapes,
                    std::function<core::CoreValue(const std::vector<core::CoreValue>&)> answer) {
    // The closure shares ownership of the log and keeps no pointer to the FakeCore, so it can
    // outlive it. Assigning a new function to ops[name] replaces the logging and the argument
    // check along with the answer.
    ops[name] = [calls = calls_, name, shapes = std::move(shapes),
                 answer = std::move(answer)](const std::vector<core::CoreValue>& args) -> core::CoreValue {
      // Logged before the check, so a call refused for bad arguments still shows up in calls().
      calls->push_back(name);
      check(name, args, shapes);
      return answer(args);
    };
  };
  add("probe_state_new", {kText, kNumber}, [](const auto&) -> core::CoreValue { return coreState(); });
  add("probe_state_bundle", {kBytes}, [](const auto& a) -> core::CoreValue {
    state(a);
    return prekeyBundle();
  });
  add("probe_state_inbox_seed", {kBytes}, [](const auto& a) -> core::CoreValue {
    state(a);
    return Bytes(32, 0x77);
  });
  add("xwing_keygen", {exact(32)}, [](const auto&) -> core::CoreValue { return Bytes(1216, 0x12); });
  add("hpke_seal", {exact(1216), exact(64), kBytes, kBytes, kBytes}, [](const auto& a) -> core::CoreValue {
    const auto& plaintext = std::get<Bytes>(a[4]);
    // The size follows the fifth argument: 100 bytes of plaintext give 1120 + 100 + 16 = 1236.
    return Bytes(1120 + plaintext.size() + 16, 0x13);
  });
  add("probe_dir_v3_sign", {exact(32), kNumber, exact(1216), exact(33), kBytes},
      [](const auto&) -> core::CoreValue { return Bytes(64, 0x14); });
  add("probe_state_dir_v3_device_sign", {kBytes, exact(32), kNumber, exact(1216), exact(33), kBytes, exact(64)},
      [](const auto& a) -> core::CoreValue {
        state(a);
        return Bytes(64, 0x15);
      });
  add("probe_state_bundle_set_device_sign", {kBytes, exact(32), kNumber, exact(33), kBytes, kNumber},
      [](const auto& a) -> core::CoreValue {
        state(a);
        // The two parts, 64 and 3309 bytes, have different fills so that a split at the wrong
        // offset can be noticed.
        Bytes out(64, 0xE1);
        out.insert(out.end(), 3309, 0xE2);
        return out;
      });
  add("probe_state_otk_post", {kBytes, exact(32), kNumber, exact(33), kNumber, kNumber},
      [](const auto& a) -> core::CoreValue {
        state(a);
        // Numbers arrive as double. A fifth argument of 0 gives 40 x25519 keys and no kyber keys;
        // any other value gives 10 kyber keys and no x25519 ones.
        return poolPost(std::get<double>(a[4]) == 0 ? 40 : 0, std::get<double>(a[4]) == 0 ? 0 : 10);
      });
  add("probe_state_otk_fill", {kBytes, kNumber}, [](const auto& a) -> core::CoreValue {
    state(a);
    return coreState({}, 0x22);
  });
  add("probe_state_anchor_seal", {kBytes, kNumber, kBytes, kNumber, exact(0)}, [](const auto& a) -> core::CoreValue {
    state(a);
    Bytes out(108, 0xB1);
    out.insert(out.end(), 108, 0xB2);
    return out;
  });
  add("probe_state_anchor_check", {kBytes, kNumber, kBytes, kNumber, exact(0), kBytes, kBoolean},
      [](const auto& a) -> core::CoreValue {
        state(a);
        return 2.0;
      });
  for (const char* name : {"probe_state_rotate_kyber", "probe_state_rotate_signed"})
    add(name, {kBytes, kNumber}, [](const auto& a) -> core::CoreValue {
      state(a);
      return coreState({}, 0x33);
    });
  for (const char* name : {"probe_state_retire_kyber", "probe_state_retire_signed"})
    add(name, {kBytes}, [](const auto& a) -> core::CoreValue {
      state(a);
      return coreState({}, 0x44);
    });
}

// Each inner list is a pair that starts with a string, which makes nlohmann::json build an object
// and not an array. Sizes such as 1216 for publicKey match the exact shapes registered in
// FakeCore, so change both together. An unknown kind throws.
Json validRequest(const std::string& kind) {
  const Json state = Json::binary(coreState());
  if (kind == "identity-new") return {{"kind", kind}, {"name", "Ada"}, {"nowMs", 1700000000000}};
  if (kind == "bundle" || kind == "inbox-public" || kind == "kyber-retire" || kind == "signed-retire")
    return {{"kind", kind}, {"state", state}};
  if (kind == "kyber-rotate" || kind == "signed-rotate") return {{"kind", kind}, {"state", state}, {"nowMs", 5}};
  if (kind == "hpke-seal")
    return {
        {"kind", kind}, {"publicKey", bytes(1216)}, {"info", bytes(10)}, {"aad", bytes(0)}, {"plaintext", bytes(100)}};
  if (kind == "dir-v3-sign")
    return {{"kind", kind},         {"accountSeed", bytes(32, 0x99)},
            {"device", 1},          {"publicKey", bytes(1216)},
            {"mailbox", mailbox()}, {"list", bytes(20)}};
  if (kind == "dir-v3-device-sign")
    return {{"kind", kind},      {"state", state},           {"account", bytes(32)},
            {"device", 3},       {"publicKey", bytes(1216)}, {"mailbox", mailbox()},
            {"list", bytes(20)}, {"accountSig", bytes(64)}};
  if (kind == "bundle-set-device-sign")
    return {{"kind", kind},
            {"state", state},
            {"account", bytes(32)},
            {"device", 3},
            {"mailbox", mailbox()},
            {"bundle", Json::binary(prekeyBundle())},
            {"expires", 1700000000000}};
  if (kind == "otk-post")
    return {{"kind", kind},         {"state", state}, {"account", bytes(32)},    {"device", 3},
            {"mailbox", mailbox()}, {"part", 0},      {"expires", 1700000000000}};
  if (kind == "otk-fill")
    return {{"kind", kind}, {"state", state},       {"account", bytes(32)},
            {"device", 3},  {"mailbox", mailbox()}, {"nowMs", 1700000000000}};
  if (kind == "anchor-seal")
    return {{"kind", kind}, {"state", state}, {"device", 3}, {"blob", bytes(0)}, {"generation", 0}};
  // The blob and each of the two posts have 108 bytes, the size of one block in the
  // probe_state_anchor_seal answer.
  if (kind == "anchor-check")
    return {{"kind", kind},    {"state", state},          {"device", 3},    {"blob", bytes(108)},
            {"generation", 4}, {"posts", bytes(2 * 108)}, {"reached", true}};
  throw std::invalid_argument("no such kind: " + kind);
}

}  // namespace kx::exectest
