#pragma once
// Directory-entry signatures. The account part is Ed25519 by the key of the 32-byte account seed
// (the account bytes of an entry are that key's public half) over the "nodra-dir-v3" message; the
// device part is Ed25519 by the device's key over the "nodra-dirdev-v3" message, which covers
// the account signature too.

#include <map>
#include <string>

#include "core/identity/identity_values.h"

namespace kx::coreid {

// The entry's fields as the checks receive them; sizes are checked by the checks themselves.
struct DirectoryFields {
  const Bytes* account = nullptr;
  uint8_t device = 0;
  const Bytes* publicKey = nullptr;
  const Bytes* mailbox = nullptr;
  const Bytes* listText = nullptr;
};

// False for any malformed field or a signature that does not verify.
[[nodiscard]] bool verifyDirectoryAccount(const DirectoryFields& f, const Bytes& accountSig) noexcept;
[[nodiscard]] bool verifyDirectoryDevice(const DirectoryFields& f, const uint8_t deviceKey[32], const Bytes& accountSig,
                                         const Bytes& deviceSig) noexcept;

// probe_dir_v3_sign, verify_dir_v3, verify_dir_v3_device.
void addDirectorySignatureOperations(std::map<std::string, core::Operation>& ops);

}  // namespace kx::coreid
