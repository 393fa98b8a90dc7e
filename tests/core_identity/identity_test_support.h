/*
 * Builds what the identity tests feed to the module and wraps the calls into it. A test device
 * draws random seeds and writes its own list entry, listBody joins such entries behind a header,
 * and the account fixture has the module sign that body and verify the result. Operations go
 * through call, which looks them up by name; the typed wrappers on top unpack the result or catch
 * the failure text. The account's master, MI and session ID are filled in SetUp, so they hold real
 * values only from then on.
 */
#pragma once
// A module with the identity families, devices with real keys, and a list-body writer that
// follows the documented layout byte by byte (written here, apart from the module's own encoder,
// so that a drift of either from the layout shows).

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "core/core_module.h"
#include "core/identity/identity_operations.h"
#include "core/pq/hybrid_signature.h"
#include "core/primitives/primitives.h"

namespace kx::coreid::testing {

using core::Bytes;
using core::CoreValue;
using HandlePtr = std::shared_ptr<const core::Handle>;

inline constexpr uint64_t kIssuedAt = 1'700'000'000'000;
inline constexpr uint64_t kValidUntil = kIssuedAt + 86'400'000;
// Lies 1000 after issue and well before kValidUntil, so a list with the default times is current
// when a test verifies it.
inline constexpr uint64_t kNow = kIssuedAt + 1000;

inline Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }
inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Big-endian, highest byte first: be(out, 3, 8) appends seven zero bytes and then 3. A value wider
// than the given byte count loses its high bytes. The shift has to be signed, since the loop ends
// when it falls to -8.
inline void be(Bytes& out, uint64_t v, int bytes) {
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

inline Bytes hkdf(const Bytes& ikm, const std::string& salt, const std::string& info) {
  Bytes out(32);
  primitives::hkdfSha256(ikm.data(), ikm.size(), reinterpret_cast<const uint8_t*>(salt.data()), salt.size(),
                         reinterpret_cast<const uint8_t*>(info.data()), info.size(), out.data(), 32);
  return out;
}

// The MI's signing seeds of a master, derived here straight from the labels.
struct MiSeedsOf {
  Bytes ed25519, mldsa;
  explicit MiSeedsOf(const Bytes& master)
      : ed25519(hkdf(master, "nodra-proto-mi-root-v0", "nodra-proto-mi-ed25519-v0")),
        mldsa(hkdf(master, "nodra-proto-mi-root-v0", "nodra-proto-mi-mldsa-v0")) {}
  // Each call draws fresh randomness for the ML-DSA half, so signatures are checked by verifying
  // them, not by comparing bytes. The 3373 bytes are 64 of Ed25519 and 3309 of ML-DSA-65.
  Bytes sign(const std::string& domain, const Bytes& message) const {
    uint8_t rnd[32];
    randombytes_buf(rnd, 32);
    Bytes sig(3373);
    pq::hybridSign(ed25519.data(), mldsa.data(), domain, message.data(), message.size(), rnd, sig.data());
    return sig;
  }
};

// A device with its own signing seeds and a session identity key.
struct TestDevice {
  uint8_t id = 0;
  bool active = true;
  uint64_t enrolledAt = kIssuedAt - 5000;
  uint8_t edSeed[32]{};
  uint8_t mldsaSeed[32]{};
  Bytes edPublic = Bytes(32);
  Bytes edSecret = Bytes(64);
  Bytes hybridPublic = Bytes(1984);
  Bytes identityKey;

  explicit TestDevice(uint8_t deviceId, bool isActive = true) : id(deviceId), active(isActive) {
    randombytes_buf(edSeed, 32);
    randombytes_buf(mldsaSeed, 32);
    crypto_sign_seed_keypair(edPublic.data(), edSecret.data(), edSeed);
    pq::hybridPublicKey(edSeed, mldsaSeed, hybridPublic.data());
    identityKey = Bytes(33);
    // The prefix 0x05 and 32 random bytes; no private key belongs to it here, so it serves as list
    // content only.
    identityKey[0] = 0x05;
    randombytes_buf(identityKey.data() + 1, 32);
  }
  // The 2000-byte entry: "DE" ‖ 0x01 ‖ id ‖ enrolled at (8) ‖ 4 zero bytes ‖ Ed25519 ‖ ML-DSA-65.
  Bytes entry() const {
    Bytes out = {'D', 'E', 0x01, id};
    be(out, enrolledAt, 8);
    // The 12 bytes so far (2 + 1 + 1 + 8) grow to 16 with zeros, and the 1984-byte key brings the
    // entry to 2000.
    out.resize(16, 0);
    return concat(out, hybridPublic);
  }
  Bytes hybridSign(const std::string& domain, const Bytes& message) const {
    uint8_t rnd[32];
    randombytes_buf(rnd, 32);
    Bytes sig(3373);
    pq::hybridSign(edSeed, mldsaSeed, domain, message.data(), message.size(), rnd, sig.data());
    return sig;
  }
};

struct ListSpec {
  uint32_t version = 1;
  uint64_t generation = 0;
  uint64_t issuedAt = kIssuedAt;
  std::optional<uint64_t> validUntil = kValidUntil;
  Bytes sessionId;
  Bytes anchor;
  std::vector<TestDevice> devices;
};

// The part before the session ID is 32 bytes, so a 33-byte session ID puts the anchor length at
// offset 65. With no anchor the device count follows at 66, and one device of 2000 + 33 + 1 bytes
// makes a body of 2101. Anchor length and device count take one byte each, so both must stay at or
// below 255.
inline Bytes listBody(const ListSpec& s) {
  Bytes out = {'D', 'L', 0x01};
  be(out, s.version, 4);
  be(out, s.generation, 8);
  be(out, s.issuedAt, 8);
  // Without an expiry the flag is 0 and eight zero bytes still follow, which keeps the later
  // offsets fixed.
  out.push_back(s.validUntil ? 1 : 0);
  be(out, s.validUntil.value_or(0), 8);
  out.insert(out.end(), s.sessionId.begin(), s.sessionId.end());
  out.push_back(static_cast<uint8_t>(s.anchor.size()));
  out.insert(out.end(), s.anchor.begin(), s.anchor.end());
  out.push_back(static_cast<uint8_t>(s.devices.size()));
  for (const auto& d : s.devices) {
    out = concat(out, d.entry());
    out = concat(out, d.identityKey);
    out.push_back(d.active ? 1 : 0);
  }
  return out;
}

struct IdentityModule : ::testing::Test {
  core::Module module{[] {
    std::map<std::string, core::Operation> ops;
    addIdentityOperations(ops, [](uint8_t* out, size_t n) { randombytes_buf(out, n); });
    return ops;
  }()};

  CoreValue call(const std::string& op, std::vector<CoreValue> args) {
    const core::Operation* f = module.find(op);
    // A misspelled name throws something other than CoreError, so failure does not catch it and
    // the test breaks instead of reading it as a refusal.
    if (!f) throw std::runtime_error("missing " + op);
    return (*f)(args);
  }
  Bytes bytes(const std::string& op, std::vector<CoreValue> args) { return std::get<Bytes>(call(op, std::move(args))); }
  bool boolean(const std::string& op, std::vector<CoreValue> args) { return std::get<bool>(call(op, std::move(args))); }
  HandlePtr handle(const std::string& op, std::vector<CoreValue> args) {
    return std::get<HandlePtr>(call(op, std::move(args)));
  }
  // The failure text, or "no failure".
  std::string failure(const std::string& op, std::vector<CoreValue> args) {
    try {
      call(op, std::move(args));
    } catch (const core::CoreError& e) {
      return e.what();
    }
    return "no failure";
  }
};

// An account's MI and session ID, with helpers to sign lists as that account.
struct AccountFixture : IdentityModule {
  Bytes master = Bytes(32);
  Bytes mi;
  Bytes accountSeed = Bytes(32);
  Bytes account = Bytes(32);  // the Ed25519 public key of the account seed
  Bytes sessionId;

  void SetUp() override {
    randombytes_buf(master.data(), 32);
    mi = bytes("probe_mi_public", {master});
    randombytes_buf(accountSeed.data(), 32);
    Bytes secret(64);
    crypto_sign_seed_keypair(account.data(), secret.data(), accountSeed.data());
    sessionId = concat({0x05}, account);
  }
  ListSpec spec(std::vector<TestDevice> devices, uint32_t version = 1) const {
    ListSpec s;
    s.version = version;
    s.sessionId = sessionId;
    s.devices = std::move(devices);
    return s;
  }
  Bytes sign(const ListSpec& s) { return bytes("probe_devicelist_sign", {master, listBody(s)}); }
  HandlePtr verify(const Bytes& list, uint64_t now = kNow, Bytes anchor = {}) {
    // The time crosses as a double; it is far below 2^53, so no digit is lost.
    return handle("probe_devicelist_verify", {list, mi, anchor, static_cast<double>(now)});
  }
  Bytes markOf(const Bytes& list) { return std::get<Bytes>(verify(list)->get("mark")); }
};

}  // namespace kx::coreid::testing
