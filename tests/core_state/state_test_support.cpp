/*
 * Builds core-state byte strings by hand and runs core-state operations on them, so the format
 * tests have known input. Bodies for identity, contacts, prekeys, signer and inbox are wrapped by
 * record and joined by stateWith in the order identity, contacts, prekeys, signer, inbox;
 * splitRecords walks the same headers back into pieces. Apart from the random source given to
 * stateModule, the values are fixed, so repeated builds give the same bytes. The call helpers look
 * an operation up by name and hand back its value, its bytes or its failure text.
 */
#include "tests/core_state/state_test_support.h"

#include <sodium.h>

#include <stdexcept>

#include "core/state/byte_io.h"
#include "core/state/state_operations.h"

namespace kx::corestate::testing {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes record(uint8_t kind, const Bytes& body) {
  // The length counts the body alone, so a 65-byte body makes a record of 3 + 4 + 65 = 72 bytes.
  Bytes out = {0xF1, 0x00, kind};
  putLe32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The name carries its own length so that the session bytes can follow without one: they run to
// the end of the record.
Bytes contactRecord(const std::string& name, const Bytes& session) {
  Bytes body;
  putLe32(body, static_cast<uint32_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  body.insert(body.end(), session.begin(), session.end());
  return record(2, body);
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes identityBody() {
  uint8_t secret[32];
  for (int i = 0; i < 32; ++i) secret[i] = static_cast<uint8_t>(i + 1);
  uint8_t pub[32];
  // The public half is computed from the fixed secret 1, 2, ... 32, not filled in, because the two
  // must match for the identity to be valid.
  if (crypto_scalarmult_base(pub, secret) != 0) throw std::runtime_error("scalarmult");
  Bytes body = {1};
  body.insert(body.end(), secret, secret + 32);
  body.insert(body.end(), pub, pub + 32);
  return body;
}

namespace {
KyberPrekey kyberKey(uint32_t id, uint8_t fill) {
  KyberPrekey k;
  k.id = id;
  k.createdAtMs = 1000 + id;
  k.seed.bytes.fill(fill);
  k.publicKey.assign(kTypedKyberKeySize, fill);
  // Must follow the fill, which would otherwise overwrite the type byte.
  k.publicKey[0] = kKyberKeyType;
  k.signature.fill(fill);
  return k;
}
SignedPrekey signedKey(uint32_t id, uint8_t fill) {
  SignedPrekey k;
  k.id = id;
  k.createdAtMs = 2000 + id;
  k.secret.bytes.fill(fill);
  k.publicKey.fill(fill);
  k.signature.fill(fill);
  return k;
}
}  // namespace

PrekeyStore samplePrekeys() {
  PrekeyStore p;
  p.registrationId = 4242;
  p.ownName = "device one";
  // Each next id lies one past the highest id used below: signed 2, one-time 11, Kyber 39.
  p.nextSignedId = 3;
  p.nextOneTimeId = 12;
  p.nextKyberId = 40;
  p.signedPrekey = signedKey(2, 0x21);
  p.previousSigned = signedKey(1, 0x22);
  p.kyberPrekey = kyberKey(31, 0x31);
  p.previousKyber = kyberKey(30, 0x32);
  for (uint32_t id = 10; id < 12; ++id) {
    OneTimePrekey k;
    k.id = id;
    k.createdAtMs = 7;
    k.secret.bytes.fill(static_cast<uint8_t>(id));
    k.publicKey.fill(static_cast<uint8_t>(id + 1));
    p.oneTime.push_back(k);
  }
  p.oneTimeKyber.push_back(kyberKey(38, 0x38));
  p.oneTimeKyber.push_back(kyberKey(39, 0x39));
  return p;
}

Bytes prekeysBody() { return encodePrekeys(samplePrekeys()); }

Bytes signerBody() {
  Bytes body = {1};
  // The resize keeps the leading 1 and adds 64 filler bytes.
  body.resize(65, 0x55);
  return body;
}

Bytes inboxBody() {
  Bytes body = {1};
  body.resize(33, 0x66);
  return body;
}

Bytes stateWith(const std::vector<Bytes>& contacts) {
  std::vector<Bytes> parts = {record(1, identityBody())};
  parts.insert(parts.end(), contacts.begin(), contacts.end());
  parts.push_back(record(3, prekeysBody()));
  parts.push_back(record(5, signerBody()));
  parts.push_back(record(6, inboxBody()));
  return concat(parts);
}

std::vector<Bytes> splitRecords(const Bytes& state) {
  std::vector<Bytes> out;
  size_t pos = 0;
  // Seven bytes are the header. A shorter tail is left out of the result, and the lengths are
  // taken as given, so the state must consist of whole records.
  while (pos + 7 <= state.size()) {
    const size_t size = readLe32(&state[pos + 3]);
    out.emplace_back(state.begin() + static_cast<long>(pos), state.begin() + static_cast<long>(pos + 7 + size));
    pos += 7 + size;
  }
  return out;
}

core::Module stateModule() {
  std::map<std::string, core::Operation> ops;
  addCoreStateOperations(ops, [](uint8_t* out, size_t n) { randombytes_buf(out, n); });
  return core::Module(std::move(ops));
}

core::CoreValue call(const core::Module& module, const std::string& op, std::vector<core::CoreValue> args) {
  const core::Operation* f = module.find(op);
  if (!f) throw std::runtime_error("missing " + op);
  return (*f)(args);
}

Bytes callBytes(const core::Module& module, const std::string& op, std::vector<core::CoreValue> args) {
  return std::get<Bytes>(call(module, op, std::move(args)));
}

std::string failure(const core::Module& module, const std::string& op, std::vector<core::CoreValue> args) {
  try {
    call(module, op, std::move(args));
  } catch (const core::CoreError& e) {
    return e.what();
  }
  return "no failure";
}

}  // namespace kx::corestate::testing
