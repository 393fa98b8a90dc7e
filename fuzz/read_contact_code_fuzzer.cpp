// Contact codes as people paste or scan them (an ID, a link, a QR code's text, with anything
// around it) and the safety number's QR text: a code is refused with the kernel's own error or
// names exactly one lower-case ID that its own link and ID name again; adding it twice keeps one
// contact, and the store that saves it opens again to the same contacts. A compared number is 60
// digits or nothing, and reads the same again from its own QR text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/stored_profile.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/contacts/safety_numbers.h"
#include "kernel/identity/account_manager.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/conversation_store.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace {

constexpr size_t kIdSize = 66;

bool isLowerId(const std::string& id) {
  if (id.size() != kIdSize || id.compare(0, 2, "05") != 0) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void readSafetyText(const std::string& text) {
  const kx::ShownNumber shown = kx::readShownNumber(text);
  if (shown.oldVersion && !shown.digits.empty()) __builtin_trap();
  if (shown.digits.empty()) return;
  if (shown.digits.size() != kx::kSafetyDigits) __builtin_trap();
  for (char c : shown.digits) {
    if (c < '0' || c > '9') __builtin_trap();
  }
  std::string grouped;
  for (size_t i = 0; i < shown.digits.size(); i += 5) grouped += shown.digits.substr(i, 5) + ' ';
  for (const auto& again : {kx::readShownNumber(kx::kSafetyQrPrefix + shown.digits), kx::readShownNumber(grouped)}) {
    if (again.oldVersion || again.digits != shown.digits) __builtin_trap();
  }
}

// The ID a code names, checked against its own link and ID; empty when it names none.
std::string readCode(const std::string& text) {
  const auto found = kx::findAccountId(text);
  std::string parsed;
  try {
    parsed = kx::parseAccountId(text);
  } catch (const kx::KernelError& e) {
    if (found || std::string(e.what()) != kx::texts::kBadAccountId) __builtin_trap();
    return {};
  }
  if (!found || *found != parsed || !isLowerId(parsed)) __builtin_trap();
  if (kx::asciiLower(text).find(parsed) == std::string::npos) __builtin_trap();
  if (kx::parseAccountId(parsed) != parsed || kx::parseAccountId(kx::kContactLinkPrefix + parsed) != parsed) {
    __builtin_trap();
  }
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  readSafetyText(text);
  const std::string id = readCode(text);

  kx::fuzz::StoredProfile profile;
  kx::AccountFiles files(profile.files, profile.sealer(), profile.wall, kx::emptyConversationStore);
  profile.run(files.createSeed(kx::fuzz::fixedKey(7)));
  kx::AccountManager first(files, profile.random, profile.wall);
  profile.run(first.open());
  // The text is the name too: a name is cut and trimmed, never refused. A name that is not UTF-8
  // would be saved with its bad bytes replaced and so not open again the same; the calls that
  // carry names are where such text has to be stopped.
  const std::string name = kx::isValidUtf8(text) ? text : std::string();
  kx::Value record;
  try {
    record = profile.run(kx::addContact(first, text, name, kx::fuzz::kStoredNow));
  } catch (const kx::KernelError& e) {
    const std::string why = e.what();
    if (id.empty() ? why != kx::texts::kBadAccountId : (id != first.me()->id || why != kx::texts::kOwnId)) {
      __builtin_trap();
    }
    return 0;
  }
  if (id.empty() || record["id"] != id) __builtin_trap();
  const kx::Value again = profile.run(kx::addContact(first, kx::kContactLinkPrefix + id, "", kx::fuzz::kStoredNow));
  if (again["id"] != id || first.store()["contacts"].size() != 1) __builtin_trap();
  profile.run(files.drain());

  kx::AccountManager second(files, profile.random, profile.wall);
  profile.run(second.open());
  if (second.store()["contacts"] != first.store()["contacts"]) __builtin_trap();
  return 0;
}
