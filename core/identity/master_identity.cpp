/*
 * Derives the master identity from a boot seed and uses it to produce public keys, account IDs and
 * hybrid signatures. Data flows one way: seed to boot master, master to two signing seeds, seeds
 * to public key, public key to account ID. The signing seeds are never returned by an operation;
 * they are derived again for each public key or signature and wiped when their scope ends.
 * Mi_rotation builds on the same functions, so a change to a label or an order here changes the
 * identities it sees too.
 */
#include "core/identity/master_identity.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string_view>

#include "core/pq/hybrid_signature.h"
#include "core/primitives/primitives.h"

namespace kx::coreid {

namespace {

constexpr std::string_view kAccountIdLabel = "nodra-v3/account-id";
constexpr std::string_view kBootRoot = "nodra-proto-boot-root-v0";
constexpr std::string_view kBootMaster = "nodra-proto-boot-master-v0";
constexpr std::string_view kMiRoot = "nodra-proto-mi-root-v0";
constexpr std::string_view kMiMldsa = "nodra-proto-mi-mldsa-v0";
constexpr std::string_view kMiEd25519 = "nodra-proto-mi-ed25519-v0";

const uint8_t* label(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// One extract and one expand; HKDF with the same salt and key material repeats the extract, so two
// calls with different infos are the two expands of the same pseudo-random key.
void hkdf(const uint8_t* ikm, std::string_view salt, std::string_view info, uint8_t out[32]) {
  primitives::hkdfSha256(ikm, 32, label(salt), salt.size(), label(info), info.size(), out, 32);
}

}  // namespace

void deriveBootMaster(const uint8_t seed[kBootSeedSize], uint8_t master[kMasterSize]) {
  hkdf(seed, kBootRoot, kBootMaster, master);
}

void deriveMiSeeds(const uint8_t master[kMasterSize], MiSeeds& out) {
  // Salt and key material are the same in both calls; only the info label keeps the two seeds
  // apart.
  hkdf(master, kMiRoot, kMiMldsa, out.mldsa.data());
  hkdf(master, kMiRoot, kMiEd25519, out.ed25519.data());
}

Bytes miPublicKey(const MiSeeds& seeds) {
  // The buffer gets its full size first because hybridPublicKey writes through a bare pointer.
  Bytes pk(kMiPublicKeySize);
  pq::hybridPublicKey(seeds.ed25519.data(), seeds.mldsa.data(), pk.data());
  return pk;
}

Bytes miPublicKeyOfMaster(const uint8_t master[kMasterSize]) {
  try {
    MiSeeds seeds;
    deriveMiSeeds(master, seeds);
    return miPublicKey(seeds);
  } catch (const std::exception&) {
    throw core::CoreError(texts::kMiFailed);
  }
}

void accountIdOf(const uint8_t miPublic[kMiPublicKeySize], uint8_t out[kAccountIdSize]) {
  // The hash input is the 19 label bytes followed directly by the 1984 key bytes, 2003 in all. No
  // separator is needed since both parts have a fixed length.
  Bytes input(kAccountIdLabel.begin(), kAccountIdLabel.end());
  input.insert(input.end(), miPublic, miPublic + kMiPublicKeySize);
  primitives::sha3_256(input.data(), input.size(), out);
}

Bytes miSign(const uint8_t master[kMasterSize], const std::string& domain, const uint8_t* message, size_t size,
             const core::RandomFill& random, const char* failText) {
  Bytes signature(kMiSignatureSize);
  try {
    MiSeeds seeds;
    deriveMiSeeds(master, seeds);
    // Fresh random bytes are drawn for each signature, so signing the same message twice need not
    // give the same bytes. A random source that throws ends in failText like a failing primitive.
    Secret<32> rnd;
    random(rnd.data(), 32);
    pq::hybridSign(seeds.ed25519.data(), seeds.mldsa.data(), domain, message, size, rnd.data(), signature.data());
  } catch (const std::exception&) {
    throw core::CoreError(failText);
  }
  return signature;
}

void addMasterIdentityOperations(std::map<std::string, core::Operation>& ops) {
  ops["probe_account_id"] = withText(texts::kAccountIdFailed, [](const std::vector<CoreValue>& args) -> CoreValue {
    const Bytes& mi = bytesOfSize(args, 0, kMiPublicKeySize, texts::kAccountIdFailed);
    Bytes id(kAccountIdSize);
    accountIdOf(mi.data(), id.data());
    return id;
  });
  // A check: any wrong input is simply "no match".
  ops["probe_account_matches_mi"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    if (args.size() < 2) return false;
    const Bytes* account = bytesIn(args[0]);
    const Bytes* mi = bytesIn(args[1]);
    // The sizes are settled before accountIdOf and the comparison, which both read fixed lengths
    // from bare pointers.
    if (!account || !mi || account->size() != kAccountIdSize || mi->size() != kMiPublicKeySize) return false;
    uint8_t id[kAccountIdSize];
    try {
      accountIdOf(mi->data(), id);
    } catch (const std::exception&) {
      return false;
    }
    // The comparison time does not depend on where the two IDs first differ.
    return CRYPTO_memcmp(id, account->data(), kAccountIdSize) == 0;
  };
  ops["probe_boot_master"] = withText(texts::kBootFailed, [](const std::vector<CoreValue>& args) -> CoreValue {
    const Bytes& seed = bytesOfSize(args, 0, kBootSeedSize, texts::kBootFailed);
    Bytes master(kMasterSize);
    deriveBootMaster(seed.data(), master.data());
    return master;
  });
  ops["probe_mi_public"] = withText(texts::kMiFailed, [](const std::vector<CoreValue>& args) -> CoreValue {
    const Bytes& master = bytesOfSize(args, 0, kMasterSize, texts::kMiFailed);
    return miPublicKeyOfMaster(master.data());
  });
}

}  // namespace kx::coreid
