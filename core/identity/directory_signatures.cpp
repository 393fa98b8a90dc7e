/*
 * Makes and checks Ed25519 signatures over directory entries. The operations read their arguments,
 * build the signed bytes through the builders in signed_messages and hand those to libsodium.
 * Signing throws the family text on a wrong argument, while the two checks answer false. The
 * device check runs the account check first and its message includes the account signature, so a
 * device signature counts only with the exact account signature it was made over. DirectoryFields
 * holds borrowed pointers, so the argument values must outlive it.
 */
#include "core/identity/directory_signatures.h"

#include <sodium.h>

#include "core/identity/signed_messages.h"

namespace kx::coreid {

namespace {

constexpr size_t kSeedSize = 32;
constexpr size_t kEd25519KeySize = 32;

// The null tests come first because the rest dereferences the pointers, and the mailbox size is
// tested before its first byte is read.
bool fieldsValid(const DirectoryFields& f) noexcept {
  return f.account && f.publicKey && f.mailbox && f.listText && f.account->size() == kAccountSize && f.device != 0 &&
         f.publicKey->size() == kXwingKeySize && f.mailbox->size() == kMailboxSize &&
         (*f.mailbox)[0] == kMailboxPrefix && !f.listText->empty() && f.listText->size() <= kMaxListText;
}

bool ed25519Valid(const Bytes& message, const Bytes& signature, const uint8_t* key) noexcept {
  // The size test must precede the call: libsodium takes no signature length and reads 64 bytes
  // from the pointer.
  return signature.size() == kEd25519SignatureSize &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key) == 0;
}

// nullopt when a field is mistyped or malformed.
std::optional<DirectoryFields> fieldsOf(const CoreValue& account, const CoreValue& device, const CoreValue& publicKey,
                                        const CoreValue& mailbox, const CoreValue& listText) noexcept {
  DirectoryFields f;
  f.account = bytesIn(account);
  const auto id = integerIn(device, 1, 255);
  f.publicKey = bytesIn(publicKey);
  f.mailbox = bytesIn(mailbox);
  f.listText = bytesIn(listText);
  // A mistyped byte field is only a null pointer here and is left to fieldsValid, but a bad device
  // number has to stop before the cast. For example, 256 gives nullopt instead of being cut down
  // to 0.
  if (!id) return std::nullopt;
  f.device = static_cast<uint8_t>(*id);
  if (!fieldsValid(f)) return std::nullopt;
  return f;
}

}  // namespace

bool verifyDirectoryAccount(const DirectoryFields& f, const Bytes& accountSig) noexcept {
  if (!fieldsValid(f)) return false;
  // The message builder throws on bad sizes and can fail to allocate. An exception leaving a
  // noexcept function would end the program, so it is turned into false.
  try {
    const Bytes message = directoryAccountMessage(*f.account, f.device, *f.publicKey, *f.mailbox, *f.listText);
    return ed25519Valid(message, accountSig, f.account->data());
  } catch (const std::exception&) {
    return false;
  }
}

bool verifyDirectoryDevice(const DirectoryFields& f, const uint8_t deviceKey[32], const Bytes& accountSig,
                           const Bytes& deviceSig) noexcept {
  if (!verifyDirectoryAccount(f, accountSig)) return false;
  try {
    const Bytes message =
        directoryDeviceMessage(*f.account, f.device, *f.publicKey, *f.mailbox, *f.listText, accountSig);
    return ed25519Valid(message, deviceSig, deviceKey);
  } catch (const std::exception&) {
    return false;
  }
}

void addDirectorySignatureOperations(std::map<std::string, core::Operation>& ops) {
  // (account seed, device, X-Wing public key, mailbox, list text) → the account signature.
  ops["probe_dir_v3_sign"] = withText(texts::kDirV3Failed, [](const std::vector<CoreValue>& args) -> CoreValue {
    const Bytes& seed = bytesOfSize(args, 0, kSeedSize, texts::kDirV3Failed);
    const auto device = static_cast<uint8_t>(integerOf(args, 1, 1, 255, texts::kDirV3Failed));
    const Bytes& publicKey = bytesOfSize(args, 2, kXwingKeySize, texts::kDirV3Failed);
    const Bytes& mailbox = bytesOfSize(args, 3, kMailboxSize, texts::kDirV3Failed);
    const Bytes& list = bytesOf(args, 4, texts::kDirV3Failed);
    if (mailbox[0] != kMailboxPrefix || list.empty() || list.size() > kMaxListText)
      throw core::CoreError(texts::kDirV3Failed);
    // The account bytes are derived from the seed, not passed in, so the signed entry names the
    // very key that verifies it.
    Bytes account(kEd25519KeySize);
    Secret<crypto_sign_SECRETKEYBYTES> secret;
    if (crypto_sign_seed_keypair(account.data(), secret.data(), seed.data()) != 0)
      throw core::CoreError(texts::kDirV3Failed);
    const Bytes message = directoryAccountMessage(account, device, publicKey, mailbox, list);
    Bytes signature(kEd25519SignatureSize);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
    return signature;
  });
  // (account, device, X-Wing public key, mailbox, list text, signature) → boolean.
  ops["verify_dir_v3"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    if (args.size() < 6) return false;
    const auto f = fieldsOf(args[0], args[1], args[2], args[3], args[4]);
    const Bytes* sig = bytesIn(args[5]);
    return f && sig && verifyDirectoryAccount(*f, *sig);
  };
  // (account key, device key, device, X-Wing public key, mailbox, list text, account signature,
  // device signature) → boolean; both signatures must hold.
  ops["verify_dir_v3_device"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    if (args.size() < 8) return false;
    const Bytes* deviceKey = bytesIn(args[1]);
    const auto f = fieldsOf(args[0], args[2], args[3], args[4], args[5]);
    const Bytes* accountSig = bytesIn(args[6]);
    const Bytes* deviceSig = bytesIn(args[7]);
    // The key size is tested before data() is passed on, because verifyDirectoryDevice gets a bare
    // pointer and cannot check the length itself.
    return f && deviceKey && deviceKey->size() == kEd25519KeySize && accountSig && deviceSig &&
           verifyDirectoryDevice(*f, deviceKey->data(), *accountSig, *deviceSig);
  };
}

}  // namespace kx::coreid
