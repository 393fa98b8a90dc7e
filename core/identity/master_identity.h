#pragma once
// The master identity (MI): a 32-byte boot seed gives the boot master, the master gives two
// signing keys (Ed25519 and ML-DSA-65) whose public halves, side by side, are the 1984-byte MI
// public key; its SHA3-256 under "nodra-v3/account-id" is the MI account ID.
//
//   boot master = HKDF-SHA256(ikm seed, salt "nodra-proto-boot-root-v0", info "nodra-proto-boot-master-v0")
//   PRK         = HKDF-Extract(salt "nodra-proto-mi-root-v0", master)
//   ML-DSA seed = HKDF-Expand(PRK, "nodra-proto-mi-mldsa-v0", 32)
//   Ed25519 seed= HKDF-Expand(PRK, "nodra-proto-mi-ed25519-v0", 32)

#include <map>
#include <string>

#include "core/identity/identity_values.h"

namespace kx::coreid {

inline constexpr size_t kBootSeedSize = 32;
inline constexpr size_t kMasterSize = 32;
inline constexpr size_t kMiPublicKeySize = 1984;
inline constexpr size_t kAccountIdSize = 32;
inline constexpr size_t kMiSignatureSize = 3373;

void deriveBootMaster(const uint8_t seed[kBootSeedSize], uint8_t master[kMasterSize]);

// The MI's two signing seeds; zeroed with the struct.
struct MiSeeds {
  Secret<32> ed25519;
  Secret<32> mldsa;
};
void deriveMiSeeds(const uint8_t master[kMasterSize], MiSeeds& out);
[[nodiscard]] Bytes miPublicKey(const MiSeeds& seeds);

// Throws CoreError(kMiFailed) when a primitive fails.
[[nodiscard]] Bytes miPublicKeyOfMaster(const uint8_t master[kMasterSize]);

void accountIdOf(const uint8_t miPublic[kMiPublicKeySize], uint8_t out[kAccountIdSize]);

// A hybrid signature (3373 bytes) by the MI of `master` over message under `domain`. The hedging
// randomness comes from `random`. Throws CoreError(failText) when a primitive fails.
[[nodiscard]] Bytes miSign(const uint8_t master[kMasterSize], const std::string& domain, const uint8_t* message,
                           size_t size, const core::RandomFill& random, const char* failText);

// probe_account_id, probe_account_matches_mi, probe_boot_master, probe_mi_public.
void addMasterIdentityOperations(std::map<std::string, core::Operation>& ops);

}  // namespace kx::coreid
