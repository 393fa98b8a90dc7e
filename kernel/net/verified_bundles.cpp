/*
 * Keeps a short list of signature-plus-message byte strings, ordered by recent use, behind one
 * mutex. A look-up scans it from the front and moves a hit there; an insertion does the same for a
 * duplicate and otherwise drops the last entry when the list is full. Nothing here checks a
 * signature, so callers must call remember only after a successful verification.
 */
#include "kernel/net/verified_bundles.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

bool sameEntry(const Bytes& entry, const Bytes& signedBytes, const uint8_t* signature) {
  // The size test comes first, so neither memcmp reads past the end of a shorter entry.
  return entry.size() == crypto_sign_BYTES + signedBytes.size() &&
         std::memcmp(entry.data(), signature, crypto_sign_BYTES) == 0 &&
         std::memcmp(entry.data() + crypto_sign_BYTES, signedBytes.data(), signedBytes.size()) == 0;
}

}  // namespace

VerifiedBundles::VerifiedBundles(size_t capacity) : capacity_(capacity) { entries_.reserve(capacity); }

bool VerifiedBundles::holds(const Bytes& signedBytes, const uint8_t* signature) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Bytes& entry) { return sameEntry(entry, signedBytes, signature); });
  if (found == entries_.end()) return false;
  // Entries ahead of the hit shift back by one: A B C with a hit on C becomes C A B.
  std::rotate(entries_.begin(), found, found + 1);
  return true;
}

void VerifiedBundles::remember(const Bytes& signedBytes, const uint8_t* signature) {
  if (capacity_ == 0) return;
  Bytes entry(signature, signature + crypto_sign_BYTES);
  entry.insert(entry.end(), signedBytes.begin(), signedBytes.end());
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = std::find(entries_.begin(), entries_.end(), entry);
  if (found != entries_.end()) {
    std::rotate(entries_.begin(), found, found + 1);
    return;
  }
  if (entries_.size() == capacity_) entries_.pop_back();
  entries_.insert(entries_.begin(), std::move(entry));
}

size_t VerifiedBundles::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

VerifiedBundles& verifiedBundles() {
  static VerifiedBundles bundles(kRememberedBundles);
  return bundles;
}

}  // namespace kx
