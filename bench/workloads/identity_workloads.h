#pragma once
// One step of each identity-stack workload (ML-DSA-65, device-list checks, HPKE), shared by the
// native (Google Benchmark) and the WebAssembly drivers so both targets time the same code.

#include <sodium.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/core_module.h"
#include "core/identity/device_list_format.h"
#include "core/identity/identity_operations.h"
#include "core/identity/master_identity.h"
#include "core/pq/hpke.h"
#include "core/pq/hybrid_signature.h"
#include "core/pq/mldsa65.h"
#include "core/pq/xwing.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace kx::bench {

using core::Bytes;

// Randomness as each target's platform draws it. libsodium's generator in WebAssembly calls into
// JavaScript once per byte, a path no caller of these operations takes; timed here it would be
// part of every signature and seal.
inline void platformRandom(uint8_t* out, size_t size) {
#ifdef __EMSCRIPTEN__
  constexpr size_t kMostPerCall = 65536;
  for (size_t at = 0; at < size; at += kMostPerCall) {
    const size_t n = std::min(kMostPerCall, size - at);
    EM_ASM({ globalThis.crypto.getRandomValues(HEAPU8.subarray($0, $0 + $1)); }, out + at, n);
  }
#else
  randombytes_buf(out, size);
#endif
}

inline constexpr size_t kSignedMessageSize = 1024;
inline constexpr size_t kHpkePlaintextSize = size_t{1} << 20;

// ML-DSA-65 over a 1 KB message, with the expanded secret key kept (the signer's usual case).
class MlDsaWorkload {
 public:
  MlDsaWorkload() : message_(kSignedMessageSize, 'm') {
    uint8_t seed[pq::kMlDsa65SeedSize];
    platformRandom(seed, sizeof seed);
    pq::mldsa65KeyFromSeed(seed, publicKey_, secretKey_);
    sodium_memzero(seed, sizeof seed);
    sign();
  }
  ~MlDsaWorkload() { sodium_memzero(secretKey_, sizeof secretKey_); }
  MlDsaWorkload(const MlDsaWorkload&) = delete;
  MlDsaWorkload& operator=(const MlDsaWorkload&) = delete;

  void sign() {
    uint8_t rnd[pq::kMlDsa65RandomSize];
    platformRandom(rnd, sizeof rnd);
    pq::mldsa65Sign(secretKey_, message_.data(), message_.size(), nullptr, 0, rnd, signature_);
  }
  [[nodiscard]] bool verify() const {
    return pq::mldsa65Verify(publicKey_, message_.data(), message_.size(), nullptr, 0, signature_);
  }

 private:
  Bytes message_;
  uint8_t publicKey_[pq::kMlDsa65PublicKeySize];
  uint8_t secretKey_[pq::kMlDsa65SecretKeySize];
  uint8_t signature_[pq::kMlDsa65SignatureSize];
};

// A full list (16 devices with real keys) signed once by an account's MI through the module, and
// its two checks through the module's operations: the first sight of a list, and the check of a
// list against the mark kept of it.
class DeviceListWorkload {
 public:
  static constexpr uint64_t kIssuedAt = 1'767'225'600'000;
  static constexpr uint64_t kNow = kIssuedAt + 60'000;

  DeviceListWorkload() : module_(identityOperations()) {
    Bytes bootSeed(coreid::kBootSeedSize);
    platformRandom(bootSeed.data(), bootSeed.size());
    master_ = bytes(call("probe_boot_master", {bootSeed}));
    sodium_memzero(bootSeed.data(), bootSeed.size());
    mi_ = bytes(call("probe_mi_public", {master_}));
    list_ = bytes(call("probe_devicelist_sign", {master_, fullListBody(mi_)}));
    mark_ = bytes(handleOf(call("probe_devicelist_verify", {list_, mi_, Bytes{}, double(kNow)}))->get("mark"));
    if (verify() != coreid::kMaxDevices || verifyNext() != coreid::kMaxDevices)
      throw std::runtime_error("the benchmark's device list does not verify");
  }
  ~DeviceListWorkload() { sodium_memzero(master_.data(), master_.size()); }
  DeviceListWorkload(const DeviceListWorkload&) = delete;
  DeviceListWorkload& operator=(const DeviceListWorkload&) = delete;

  // Each answers the verified list's device count.
  [[nodiscard]] double verify() const {
    return count(call("probe_devicelist_verify", {list_, mi_, Bytes{}, double(kNow)}));
  }
  [[nodiscard]] double verifyNext() const {
    return count(call("probe_devicelist_verify_next", {list_, mi_, mark_, double(kNow)}));
  }
  [[nodiscard]] size_t listSize() const { return list_.size(); }

 private:
  using HandlePtr = std::shared_ptr<const core::Handle>;

  static std::map<std::string, core::Operation> identityOperations() {
    std::map<std::string, core::Operation> ops;
    coreid::addIdentityOperations(ops, platformRandom);
    return ops;
  }
  static Bytes bytes(const core::CoreValue& v) { return std::get<Bytes>(v); }
  static HandlePtr handleOf(const core::CoreValue& v) { return std::get<HandlePtr>(v); }
  static double count(const core::CoreValue& v) { return std::get<double>(handleOf(v)->get("device_count")); }

  core::CoreValue call(const std::string& name, const std::vector<core::CoreValue>& args) const {
    const core::Operation* op = module_.find(name);
    if (!op) throw std::runtime_error("the module has no " + name);
    return (*op)(args);
  }

  // 16 devices, IDs 1..16, each with its own Ed25519 and ML-DSA-65 keys and identity key.
  static Bytes fullListBody(const Bytes& mi) {
    coreid::DeviceList list;
    list.version = 1;
    list.issuedAt = kIssuedAt;
    list.validUntil = kIssuedAt + 86'400'000;
    list.sessionId = Bytes(coreid::kSessionIdSize);
    list.sessionId[0] = 0x05;
    coreid::accountIdOf(mi.data(), list.sessionId.data() + 1);
    for (uint8_t id = 1; id <= coreid::kMaxDevices; ++id) {
      uint8_t seeds[2][32];
      platformRandom(&seeds[0][0], sizeof seeds);
      coreid::ListDevice d;
      d.id = id;
      d.active = true;
      d.entry = {'D', 'E', 0x01, id};
      coreid::putBe64(d.entry, kIssuedAt - 1000);
      d.entry.resize(coreid::kEntryHeaderSize + coreid::kDevicePublicKeySize, 0);
      pq::hybridPublicKey(seeds[0], seeds[1], d.entry.data() + coreid::kEntryHeaderSize);
      sodium_memzero(seeds, sizeof seeds);
      d.identityKey = Bytes(33);
      d.identityKey[0] = 0x05;
      platformRandom(d.identityKey.data() + 1, 32);
      list.devices.push_back(std::move(d));
    }
    return coreid::encodeListBody(list);
  }

  core::Module module_;
  Bytes master_;
  Bytes mi_;
  Bytes list_;
  Bytes mark_;
};

// HPKE to an X-Wing key, 1 MiB of plaintext: the seal pays one encapsulation and the AEAD over
// the whole text, the open one decapsulation (an ML-KEM-768 key expanded from the seed) and the same.
class HpkeWorkload {
 public:
  HpkeWorkload() : info_{'b', 'e', 'n', 'c', 'h'}, aad_(32, 'a'), plaintext_(kHpkePlaintextSize, 'p') {
    platformRandom(seed_, sizeof seed_);
    pq::xwingPublicKey(seed_, publicKey_);
    sealed_ = seal();
    if (open() != plaintext_.size()) throw std::runtime_error("the benchmark's HPKE text does not open");
  }
  ~HpkeWorkload() { sodium_memzero(seed_, sizeof seed_); }
  HpkeWorkload(const HpkeWorkload&) = delete;
  HpkeWorkload& operator=(const HpkeWorkload&) = delete;

  [[nodiscard]] Bytes seal() const {
    uint8_t randomness[pq::kXwingEncapRandomSize];
    platformRandom(randomness, sizeof randomness);
    Bytes out = pq::hpkeSeal(publicKey_, randomness, info_, aad_, plaintext_);
    sodium_memzero(randomness, sizeof randomness);
    return out;
  }
  // The opened text's size.
  [[nodiscard]] size_t open() const {
    Bytes plain = pq::hpkeOpen(seed_, info_, aad_, sealed_);
    const size_t size = plain.size();
    sodium_memzero(plain.data(), plain.size());
    return size;
  }

 private:
  uint8_t seed_[pq::kXwingSeedSize];
  uint8_t publicKey_[pq::kXwingPublicKeySize];
  Bytes info_;
  Bytes aad_;
  Bytes plaintext_;
  Bytes sealed_;
};

}  // namespace kx::bench
