/*
 * Keeps photos as one sealed index plus one sealed blob per photo in the files store. Calls that
 * read or write line up on one queue; their step takes the photo lock, loads the index afresh, and
 * then answers from it or writes back a changed index along with blob additions and deletions.
 * Loading splits the records into served ones, which fit the store limits, and held ones, which
 * stay in the index but are not listed or shown. The per-contact byte counts are refreshed by
 * loads and successful writes, so they can be asked for without touching the database.
 */
#include "kernel/photos/photo_store.h"

#include <sodium.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/photos/photo_chunks.h"
#include "kernel/photos/photo_limits.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/storage/profile_database.h"
#include "kernel/text/random_id.h"
#include "kernel/text/unicode.h"

namespace kx::photos {

namespace {

constexpr int64_t kIndexVersion = 1;
// toJson writes at most eight keys; the slack lets records with extra fields pass, and those
// fields survive because Entry keeps the item as it was read.
constexpr size_t kMaxRecordKeys = 16;
// A blob starts with the thumbnail's length, big-endian. The full image has no length of its own:
// it is whatever follows the thumbnail.
constexpr size_t kLengthPrefix = 4;
constexpr size_t kJpegSignature = 3;  // FF D8 FF: also the shortest part a blob may hold
constexpr int64_t kMinRecordBytes = 2 * kJpegSignature;
// A record's byte count covers the two images and leaves out the length prefix, as putNow counts
// it and openBlob checks it.
constexpr int64_t kMaxRecordBytes = kChunkSize + kFullLimit;
constexpr int64_t kMaxTime = 9007199254740991;  // 2^53 − 1
constexpr const char* kQuotaExceeded = "QuotaExceededError";

// The size test comes first because the three reads depend on it. Only the signature is looked at;
// nothing is decoded here.
bool startsAsJpeg(const uint8_t* bytes, size_t size) {
  return size >= kJpegSignature && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}
bool startsAsJpeg(const Bytes& bytes) { return startsAsJpeg(bytes.data(), bytes.size()); }

// UTF-8 spends at most four bytes on a code point, so the cheap byte test turns away oversized
// text before the two scans run over it.
bool validPeer(const std::string& peer) {
  return !peer.empty() && peer.size() <= 4 * kSenderIdLimit && isValidUtf8(peer) &&
         countCharacters(peer) <= kSenderIdLimit;
}

bool validTime(int64_t ms) { return ms >= 0 && ms <= kMaxTime; }

// Must stay in step with isBlobKey: write deletes keys under this prefix that the index does not
// name, so nothing else may be stored under it.
std::string blobKey(const std::string& rid) { return std::string(kPhotoBlobPrefix) + rid; }

bool isBlobKey(const std::string& key) { return key.rfind(kPhotoBlobPrefix, 0) == 0; }

// Overwrites the contents but keeps the size. The empty case is skipped because data() may then be
// null.
void wipe(Bytes& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

// Wipes on scope exit, early returns and exceptions included. It holds a reference, so it must be
// declared after the string it guards in order to be destroyed first.
struct WipeText {
  std::string& text;
  ~WipeText() { wipeString(text); }
};

// A time field that may be absent: false when present but not a valid time.
bool readTime(const Value& record, const char* key, std::optional<int64_t>& out) {
  // An absent field counts as success and leaves out untouched, so a caller that requires it must
  // also test out, as readRecord does for ts.
  auto it = record.find(key);
  if (it == record.end()) return true;
  const auto ms = safeInteger(*it);
  if (!ms || !validTime(*ms)) return false;
  out = *ms;
  return true;
}

// One bad field refuses the whole record. load then skips it, the next write leaves it out of the
// index, and its blob is deleted as unnamed.
std::optional<PhotoRecord> readRecord(const Value& item) {
  if (!item.is_object() || item.size() > kMaxRecordKeys) return std::nullopt;
  // The pointers lead into item, so they hold only while it lives unchanged; the strings are
  // copied into the record below.
  auto text = [&item](const char* key) -> const std::string* {
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* rid = text("rid");
  const std::string* peer = text("peer");
  const std::string* msgId = text("msgId");
  if (!rid || !isPhotoId(*rid) || !peer || !validPeer(*peer) || !msgId || !isPhotoId(*msgId)) return std::nullopt;

  PhotoRecord record;
  record.rid = *rid;
  record.peer = *peer;
  record.msgId = *msgId;
  std::optional<int64_t> ts;
  if (!readTime(item, "ts", ts) || !ts) return std::nullopt;
  record.ts = *ts;
  auto bytesField = item.find("bytes");
  const auto bytes = bytesField == item.end() ? std::nullopt : safeInteger(*bytesField);
  if (!bytes || *bytes < kMinRecordBytes || *bytes > kMaxRecordBytes) return std::nullopt;
  record.bytes = *bytes;
  if (!readTime(item, "sent", record.sent) || !readTime(item, "expiresAt", record.expiresAt)) return std::nullopt;
  if (auto own = item.find("own"); own != item.end()) {
    if (!own->is_boolean()) return std::nullopt;
    record.own = own->get<bool>();
  }
  return record;
}

// The last test matters to putNow: since one photo never exceeds a contact's byte allowance,
// dropping that contact's older photos is certain to make enough room under it.
bool acceptable(const NewPhoto& photo) {
  if (!validPeer(photo.peer) || !isPhotoId(photo.msgId) || !validTime(photo.ts)) return false;
  if ((photo.sent && !validTime(*photo.sent)) || (photo.expiresAt && !validTime(*photo.expiresAt))) return false;
  if (photo.thumb.size() > kChunkSize || !startsAsJpeg(photo.thumb)) return false;
  if (photo.full.size() > kFullLimit || !startsAsJpeg(photo.full)) return false;
  return photo.thumb.size() + photo.full.size() <= kContactStoreBytes;
}

// Takes binary values and plain strings alike and copies them out; other kinds of value give
// nullopt.
std::optional<Bytes> storedBytes(const Value& stored) {
  if (stored.is_binary()) return Bytes(stored.get_binary().begin(), stored.get_binary().end());
  if (stored.is_string()) {
    const auto& text = stored.get_ref<const std::string&>();
    return Bytes(text.begin(), text.end());
  }
  return std::nullopt;
}

// The plaintext of a sealed entry, or nullopt when it is not one or does not open.
std::optional<std::string> openSealed(const Sealer& sealer, const Value& stored) {
  auto sealed = storedBytes(stored);
  if (!sealed) return std::nullopt;
  // A failure to decrypt becomes a plain nullopt, so callers treat a damaged entry and one of the
  // wrong kind the same way.
  try {
    return sealer.decrypt(*sealed);
  } catch (...) {
    return std::nullopt;
  }
}

// The items of an index that has exactly the keys v (1) and items (a list); nullopt otherwise.
std::optional<Value> indexItems(const Sealer& sealer, const Value& stored) {
  auto text = openSealed(sealer, stored);
  if (!text) return std::nullopt;
  WipeText wipeAfter{*text};
  Value index = parseOutsideJson(*text);
  if (!index.is_object() || index.size() != 2) return std::nullopt;
  auto v = index.find("v");
  auto items = index.find("items");
  // safeInteger gives an optional, and an empty one differs from the version, so a v that is not
  // an integer is refused by the same comparison.
  if (v == index.end() || safeInteger(*v) != kIndexVersion || items == index.end() || !items->is_array()) {
    return std::nullopt;
  }
  // The list is moved out of the local index, which is about to be destroyed, rather than copied.
  return std::move(*items);
}

// Splits a blob back into its two images. For example, a prefix of 00 00 01 2C means a 300-byte
// thumbnail; in a plaintext of 1304 bytes that leaves 1304 − 4 − 300 = 1000 for the full image,
// and the record must say 1300. That last match ties the blob to its record.
std::optional<PhotoView> openBlob(const Sealer& sealer, const Value& stored, int64_t expectedBytes) {
  auto plain = openSealed(sealer, stored);
  if (!plain) return std::nullopt;
  WipeText wipeAfter{*plain};
  const auto* bytes = reinterpret_cast<const uint8_t*>(plain->data());
  const size_t size = plain->size();
  if (size < kLengthPrefix) return std::nullopt;
  const size_t thumbSize = (size_t{bytes[0]} << 24) | (size_t{bytes[1]} << 16) | (size_t{bytes[2]} << 8) | bytes[3];
  // size is at least 4 here, so the subtraction cannot wrap, and this test in turn keeps fullSize
  // below from wrapping and the pointers inside the plaintext.
  if (thumbSize < kJpegSignature || thumbSize > kChunkSize || thumbSize > size - kLengthPrefix) return std::nullopt;
  const size_t fullSize = size - kLengthPrefix - thumbSize;
  if (fullSize > kFullLimit || static_cast<int64_t>(thumbSize + fullSize) != expectedBytes) return std::nullopt;
  const uint8_t* thumb = bytes + kLengthPrefix;
  const uint8_t* full = thumb + thumbSize;
  if (!startsAsJpeg(thumb, thumbSize) || !startsAsJpeg(full, fullSize)) return std::nullopt;
  return PhotoView{Bytes(thumb, thumb + thumbSize), Bytes(full, full + fullSize)};
}

Bytes sealBlob(const Sealer& sealer, const Bytes& thumb, const Bytes& full) {
  std::string plain;
  // Reserving the full size keeps the string from growing as it is filled; growth would leave
  // copies of the plaintext in freed memory that WipeText cannot reach.
  plain.reserve(kLengthPrefix + thumb.size() + full.size());
  const auto n = static_cast<uint32_t>(thumb.size());
  plain.push_back(static_cast<char>(n >> 24));
  plain.push_back(static_cast<char>(n >> 16));
  plain.push_back(static_cast<char>(n >> 8));
  plain.push_back(static_cast<char>(n));
  plain.append(reinterpret_cast<const char*>(thumb.data()), thumb.size());
  plain.append(reinterpret_cast<const char*>(full.data()), full.size());
  WipeText wipeAfter{plain};
  return sealer.encrypt(plain);
}

// Failures of a write reach callers as the store's own codes.
[[noreturn]] void raiseStoreError(std::exception_ptr error) {
  // The store's own errors, such as "invalid" and "unreadable", pass unchanged. Running out of
  // space is told apart by the platform error's name, and all other failures become "storage".
  try {
    std::rethrow_exception(error);
  } catch (const PhotoStoreError&) {
    throw;
  } catch (const PlatformError& e) {
    if (e.name() == kQuotaExceeded) throw PhotoStoreError("quota", "photo store: no space left");
    throw PhotoStoreError("storage", "photo store: write failed");
  } catch (...) {
    throw PhotoStoreError("storage", "photo store: write failed");
  }
}

// Used by put and the removals. list, all and view go to the queue directly, so their failures
// reach the caller untranslated.
template <typename T>
Task<T> queuedWrite(WriteQueue& queue, std::function<Task<T>()> step) {
  std::optional<T> value;
  std::exception_ptr failure;
  try {
    value.emplace(co_await queue.enqueue<T>(std::move(step)));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) raiseStoreError(failure);
  co_return std::move(*value);
}

PhotoStoreError unreadable() { return PhotoStoreError("unreadable", "photo store: the index cannot be read"); }

}  // namespace

// Optional fields are left out rather than written as null: readRecord takes a missing field as
// absent but refuses an own that is not a boolean.
nlohmann::json toJson(const PhotoRecord& record) {
  Value v = {
      {"rid", record.rid}, {"peer", record.peer}, {"msgId", record.msgId}, {"ts", record.ts}, {"bytes", record.bytes}};
  if (record.sent) v["sent"] = *record.sent;
  if (record.own) v["own"] = true;
  if (record.expiresAt) v["expiresAt"] = *record.expiresAt;
  return v;
}

// The sealer is used without further null checks, so a missing one is refused here.
PhotoStore::PhotoStore(Database& db, std::shared_ptr<const Sealer> sealer, LockService& locks, RandomSource& random)
    : db_(db), sealer_(std::move(sealer)), locks_(locks), random_(random) {
  if (!sealer_) throw std::invalid_argument("photo store: sealer");
}

// Rebuilds the counts from nothing, so contacts whose photos are gone drop out. Pass served
// records only: held ones are not meant to count.
void PhotoStore::remember(const std::vector<Entry>& served) {
  bytesByPeer_.clear();
  for (const auto& e : served) bytesByPeer_[e.record.peer] += static_cast<size_t>(e.record.bytes);
}

// A missing index is an empty store, while one that cannot be read gives nullopt. Keep the two
// apart: taking an unreadable index for an empty one would let the next write delete the blobs as
// unnamed. Writers therefore throw, and readers answer with nothing.
Task<std::optional<PhotoStore::Index>> PhotoStore::load() {
  auto stored = co_await db_.get(kFilesStore, kPhotoIndexPath);
  Index index;
  if (!stored) {
    remember(index.served);
    co_return index;
  }
  auto items = indexItems(*sealer_, *stored);
  if (!items) {
    bytesByPeer_.clear();
    co_return std::nullopt;
  }
  std::set<std::string> rids;
  size_t servedBytes = 0;
  for (auto& item : *items) {
    auto record = readRecord(item);
    // Two records naming one blob would lose it to whichever goes first: the later one is dropped.
    if (!record || !rids.insert(record->rid).second) continue;
    const auto bytes = static_cast<size_t>(record->bytes);
    // Records are taken in index order, and one that does not fit does not stop those after it.
    // With 10 bytes left, sizes 12 and then 8 give one held and one served.
    const bool fits = index.served.size() < kStoreCount && servedBytes + bytes <= kStoreBytes;
    if (fits) servedBytes += bytes;
    (fits ? index.served : index.held).push_back(Entry{std::move(*record), std::move(item)});
  }
  remember(index.served);
  co_return index;
}

// Writes the whole index anew. Served entries go before held ones, because load hands out the room
// in index order.
Task<void> PhotoStore::write(std::vector<std::pair<std::string, Value>> blobs, const std::vector<Entry>& served,
                             const std::vector<Entry>& held, std::vector<std::string> deletes) {
  std::set<std::string> named;
  Value items = Value::array();
  for (const auto* part : {&served, &held}) {
    for (const auto& e : *part) {
      named.insert(blobKey(e.record.rid));
      items.push_back(e.stored);
    }
  }
  // Blobs left behind by dropped records or by an earlier write that was cut short.
  std::set<std::string> gone(deletes.begin(), deletes.end());
  const std::vector<std::string> keys = co_await db_.keys(kFilesStore);
  // Any blob the new index does not name goes, so a record missing from both lists loses its
  // photo.
  for (const auto& key : keys) {
    if (isBlobKey(key) && !named.count(key)) gone.insert(key);
  }
  // A key written in this batch must not also be deleted by it.
  for (const auto& [key, value] : blobs) gone.erase(key);

  std::string text = Value{{"v", kIndexVersion}, {"items", std::move(items)}}.dump();
  Bytes sealedIndex;
  {
    // The index text names contacts in the clear. The inner block wipes it before the batch below
    // is awaited, so it does not linger while the write is under way.
    WipeText wipeAfter{text};
    sealedIndex = sealer_->encrypt(text);
  }
  blobs.emplace_back(kPhotoIndexPath, Value::binary(std::move(sealedIndex)));
  co_await checkedBatch(db_, kFilesStore, std::move(blobs), std::vector<std::string>(gone.begin(), gone.end()));
}

Task<PhotoRecord> PhotoStore::putNow(NewPhoto photo) {
  // The guard wipes both images however the coroutine ends: refused, already stored, failed or
  // written.
  struct WipePhoto {
    NewPhoto& photo;
    ~WipePhoto() {
      wipe(photo.thumb);
      wipe(photo.full);
    }
  } wipeAfter{photo};
  if (!acceptable(photo)) throw PhotoStoreError("invalid", "photo store: the photo breaks the record rules");

  // Taken before load and kept until the coroutine ends; an index read before the lock could be
  // out of date by the time it is written back.
  auto hold = co_await locks_.request(kPhotoLock, false);
  auto index = co_await load();
  if (!index) throw unreadable();
  // Putting the same message again returns the record already there and writes nothing, so a
  // repeat is harmless. Held records count as present too.
  for (const auto* part : {&index->served, &index->held}) {
    for (const auto& e : *part) {
      if (e.record.peer == photo.peer && e.record.msgId == photo.msgId) co_return e.record;
    }
  }

  const auto& served = index->served;
  const auto newBytes = static_cast<int64_t>(photo.thumb.size() + photo.full.size());
  // Positions are sorted instead of entries, so the index keeps its own order. Photos of equal
  // time go in index order.
  std::vector<size_t> oldestFirst(served.size());
  std::iota(oldestFirst.begin(), oldestFirst.end(), size_t{0});
  std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                   [&served](size_t a, size_t b) { return served[a].record.ts < served[b].record.ts; });
  std::vector<bool> evicted(served.size(), false);

  // The contact's own photos make room first, so one chatty contact cannot push out the others'.
  size_t peerCount = 0;
  int64_t peerBytes = 0;
  for (const auto& e : served) {
    if (e.record.peer != photo.peer) continue;
    ++peerCount;
    peerBytes += e.record.bytes;
  }
  // Suppose a contact may hold 10 bytes and has 4, 3 and 2, oldest first. A new photo of 5 makes
  // 14, so the 4 goes; then 5 + 5 = 10 fits and the loop stops.
  for (size_t i : oldestFirst) {
    if (peerBytes + newBytes <= static_cast<int64_t>(kContactStoreBytes) && peerCount + 1 <= kContactStoreCount) break;
    if (served[i].record.peer != photo.peer) continue;
    evicted[i] = true;
    --peerCount;
    peerBytes -= served[i].record.bytes;
  }
  size_t count = 0;
  int64_t bytes = 0;
  for (size_t i = 0; i < served.size(); ++i) {
    if (evicted[i]) continue;
    ++count;
    bytes += served[i].record.bytes;
  }
  // The second pass looks at the whole store: the oldest photos go first, whoever they belong to,
  // starting from what the first pass left.
  for (size_t i : oldestFirst) {
    if (count + 1 <= kStoreCount && bytes + newBytes <= static_cast<int64_t>(kStoreBytes)) break;
    if (evicted[i]) continue;
    evicted[i] = true;
    --count;
    bytes -= served[i].record.bytes;
  }

  // Ids of held and evicted records count as taken as well, so the new blob cannot land on the key
  // of an existing one.
  std::set<std::string> rids;
  for (const auto* part : {&index->served, &index->held}) {
    for (const auto& e : *part) rids.insert(e.record.rid);
  }
  PhotoRecord record;
  do {
    record.rid = randomHexId(random_);
  } while (rids.count(record.rid));
  record.peer = photo.peer;
  record.msgId = photo.msgId;
  record.ts = photo.ts;
  record.bytes = newBytes;
  record.sent = photo.sent;
  record.own = photo.own;
  record.expiresAt = photo.expiresAt;

  std::vector<Entry> kept;
  std::vector<std::string> deletes;
  for (size_t i = 0; i < served.size(); ++i) {
    if (evicted[i]) {
      deletes.push_back(blobKey(served[i].record.rid));
    } else {
      kept.push_back(served[i]);
    }
  }
  // Before the held-back records, so that the next read serves the new photo rather than them.
  kept.push_back(Entry{record, toJson(record)});

  std::vector<std::pair<std::string, Value>> blobs;
  blobs.emplace_back(blobKey(record.rid), Value::binary(sealBlob(*sealer_, photo.thumb, photo.full)));
  co_await write(std::move(blobs), kept, index->held, std::move(deletes));
  // Reached only when the write succeeded; after a failed one the counts stay as load set them.
  remember(kept);
  co_return record;
}

// An unreadable index gives an empty list, not an error.
Task<std::vector<PhotoRecord>> PhotoStore::listNow(std::optional<std::string> peer) {
  auto hold = co_await locks_.request(kPhotoLock, false);
  auto index = co_await load();
  std::vector<PhotoRecord> out;
  if (!index) co_return out;
  for (const auto& e : index->served) {
    if (!peer || e.record.peer == *peer) out.push_back(e.record);
  }
  if (peer) {
    // One contact's photos come oldest first; without a contact the index order stands.
    std::stable_sort(out.begin(), out.end(), [](const PhotoRecord& a, const PhotoRecord& b) { return a.ts < b.ts; });
  }
  co_return out;
}

// Looks among served records only, so a held photo gives nullopt, as does a blob that is missing,
// does not open or disagrees with its record's size.
Task<std::optional<PhotoView>> PhotoStore::viewNow(std::string peer, std::string msgId) {
  auto hold = co_await locks_.request(kPhotoLock, false);
  auto index = co_await load();
  if (!index) co_return std::nullopt;
  auto found = std::find_if(index->served.begin(), index->served.end(),
                            [&](const Entry& e) { return e.record.peer == peer && e.record.msgId == msgId; });
  if (found == index->served.end()) co_return std::nullopt;
  auto stored = co_await db_.get(kFilesStore, blobKey(found->record.rid));
  if (!stored) co_return std::nullopt;
  co_return openBlob(*sealer_, *stored, found->record.bytes);
}

// Held records are tested too. Room freed here is not handed out at once: the next load may move
// held records up to served, and the counts follow then.
Task<size_t> PhotoStore::removeNow(std::function<bool(const PhotoRecord&)> gone) {
  auto hold = co_await locks_.request(kPhotoLock, false);
  auto index = co_await load();
  if (!index) throw unreadable();
  std::vector<Entry> served;
  std::vector<Entry> held;
  std::vector<std::string> deletes;
  for (auto* part : {&index->served, &index->held}) {
    auto& into = part == &index->served ? served : held;
    for (auto& e : *part) {
      if (gone(e.record)) {
        deletes.push_back(blobKey(e.record.rid));
      } else {
        into.push_back(std::move(e));
      }
    }
  }
  // Without a match nothing is written, so leftover blobs also wait for a later write.
  if (deletes.empty()) co_return 0;
  // deletes is copied rather than moved because its size is the result.
  co_await write({}, served, held, deletes);
  remember(served);
  co_return deletes.size();
}

Task<PhotoRecord> PhotoStore::put(NewPhoto photo) {
  // The step moves the photo out of its capture, so it is good for a single run.
  std::function<Task<PhotoRecord>()> step = [this, photo = std::move(photo)]() mutable {
    return putNow(std::move(photo));
  };
  co_return co_await queuedWrite(queue_, std::move(step));
}

Task<std::vector<PhotoRecord>> PhotoStore::list(std::string peer) {
  // listNow takes its argument by value, so the coroutine owns a copy that does not depend on this
  // lambda staying alive.
  std::function<Task<std::vector<PhotoRecord>>()> step = [this, peer = std::move(peer)]() { return listNow(peer); };
  co_return co_await queue_.enqueue(std::move(step));
}

Task<std::vector<PhotoRecord>> PhotoStore::all() {
  std::function<Task<std::vector<PhotoRecord>>()> step = [this]() { return listNow(std::nullopt); };
  co_return co_await queue_.enqueue(std::move(step));
}

Task<std::optional<PhotoView>> PhotoStore::view(std::string peer, std::string msgId) {
  std::function<Task<std::optional<PhotoView>>()> step = [this, peer = std::move(peer), msgId = std::move(msgId)]() {
    return viewNow(peer, msgId);
  };
  co_return co_await queue_.enqueue(std::move(step));
}

// Gives 0 for a contact without served photos, but also before the first load and after reset.
size_t PhotoStore::bytesOf(const std::string& peer) const {
  auto it = bytesByPeer_.find(peer);
  return it == bytesByPeer_.end() ? 0 : it->second;
}

Task<size_t> PhotoStore::purge(int64_t now, std::function<bool(const PhotoRecord&)> drop) {
  std::function<Task<size_t>()> step = [this, now, drop = std::move(drop)]() {
    return removeNow([now, drop](const PhotoRecord& r) {
      // A photo exactly kStoreAgeMs old stays, while one whose expiresAt equals now goes: at 5000,
      // an expiry of 5000 has passed. now is the caller's time, not the time the queued step runs.
      // drop may be empty.
      return now - r.ts > kStoreAgeMs || (r.expiresAt && *r.expiresAt <= now) || (drop && drop(r));
    });
  };
  co_return co_await queuedWrite(queue_, std::move(step));
}

Task<size_t> PhotoStore::removePeer(std::string peer) {
  std::function<Task<size_t>()> step = [this, peer = std::move(peer)]() {
    return removeNow([peer](const PhotoRecord& r) { return r.peer == peer; });
  };
  co_return co_await queuedWrite(queue_, std::move(step));
}

Task<size_t> PhotoStore::remove(std::string peer, std::string msgId) {
  std::function<Task<size_t>()> step = [this, peer = std::move(peer), msgId = std::move(msgId)]() {
    // The strings are captured by value because the predicate is used after removeNow has
    // suspended.
    return removeNow([peer, msgId](const PhotoRecord& r) { return r.peer == peer && r.msgId == msgId; });
  };
  co_return co_await queuedWrite(queue_, std::move(step));
}

// Forgets the counts in memory and leaves the database alone; the next load fills them again.
void PhotoStore::reset() { bytesByPeer_.clear(); }

}  // namespace kx::photos
