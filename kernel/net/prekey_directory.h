#pragma once
// Every account's prekey bundles live in a second mailbox, the directory, whose key pair anyone
// can derive from the account ID. Writers and readers meet there without asking the owner; the
// bundles are trusted only through their own signatures.

#include <string>

#include "kernel/identity/account_identity.h"

namespace kx {

struct PrekeyDirectory {
  std::string id;  // "05" + hex of the X25519 form of the directory's public key
  SigningKeys keys;
};

PrekeyDirectory derivePrekeyDirectory(const std::string& accountId);

}  // namespace kx
