/*
 * Cuts a photo into JSON chunk objects for sending and checks a single received one. Both
 * directions take the chunk count from chunkCountFor and the piece sizes from fullChunkSize, so a
 * receiver can recompute from `len` what the sender cut. No state survives a call: a received
 * chunk is judged by its own fields alone, and its bytes are decoded only once the numbers agree.
 */
#include "kernel/photos/photo_chunks.h"

#include <cmath>

#include "kernel/net/base64.h"
#include "kernel/photos/photo_limits.h"

namespace kx::photos {

namespace {

constexpr int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 − 1
constexpr size_t kPhotoIdLength = 32;
constexpr int64_t kChunk = static_cast<int64_t>(kChunkSize);

bool startsAsJpeg(ByteView bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// The exact byte count chunk `n` (1 … of−1) of a full image of `len` bytes must have.
int64_t fullChunkSize(int64_t n, int64_t of, int64_t len) { return n < of - 1 ? kChunk : len - kChunk * (of - 2); }

std::optional<int64_t> safeField(const Value& content, const char* key) {
  auto it = content.find(key);
  if (it == content.end()) return std::nullopt;
  return safeInteger(*it);
}

}  // namespace

std::optional<int64_t> safeInteger(const Value& value) {
  // Must come before the signed test: is_number_integer is also true for unsigned values, and 2^64
  // − 1 read as int64_t would pass as −1.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(kMaxSafeInteger)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) {
    const int64_t i = value.get<int64_t>();
    if (i > kMaxSafeInteger || i < -kMaxSafeInteger) return std::nullopt;
    return i;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The range is tested before the cast below because converting a double that int64_t cannot
    // hold is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > static_cast<double>(kMaxSafeInteger)) {
      return std::nullopt;
    }
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

bool isPhotoId(const std::string& text) {
  if (text.size() != kPhotoIdLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int64_t chunkCountFor(int64_t fullLength) {
  if (fullLength <= 0) return 1;
  return 1 + fullLength / kChunk + (fullLength % kChunk != 0 ? 1 : 0);
}

std::optional<std::vector<Value>> cutPhotoChunks(const std::string& pid, ByteView thumb, ByteView full) {
  if (!isPhotoId(pid)) return std::nullopt;
  if (thumb.empty() || thumb.size() > kChunkSize || full.empty() || full.size() > kFullLimit) return std::nullopt;
  if (!startsAsJpeg(thumb) || !startsAsJpeg(full)) return std::nullopt;

  const auto len = static_cast<int64_t>(full.size());
  const int64_t of = chunkCountFor(len);
  std::vector<Value> chunks;
  chunks.reserve(static_cast<size_t>(of));
  auto chunk = [&](int64_t n, ByteView bytes) {
    chunks.push_back(
        Value{{"pid", pid}, {"n", n}, {"of", of}, {"len", len}, {"part", toBase64(bytes.data(), bytes.size())}});
  };
  chunk(0, thumb);
  // Chunk 0 is the thumbnail, so chunk n starts at kChunk * (n - 1). For len 50000, of is 1 + 2 +
  // 1 = 4: chunks 1 and 2 take 20480 bytes each, chunk 3 starts at 40960 and takes the last 9040.
  for (int64_t n = 1; n < of; ++n) {
    chunk(n, full.subspan(static_cast<size_t>(kChunk * (n - 1)), static_cast<size_t>(fullChunkSize(n, of, len))));
  }
  return chunks;
}

PartCheck checkPhotoPart(const Value& content) {
  // Returned with both members empty when no valid pid can be read: there is no photo to poison.
  PartCheck check;
  if (!content.is_object()) return check;
  auto pidField = content.find("pid");
  if (pidField == content.end() || !pidField->is_string() || !isPhotoId(pidField->get_ref<const std::string&>())) {
    return check;
  }
  // From here on the photo is known, so whatever is wrong with the part poisons it.
  check.badPid = pidField->get<std::string>();

  const auto n = safeField(content, "n");
  const auto of = safeField(content, "of");
  const auto len = safeField(content, "len");
  if (!n || !of || !len) return check;
  if (*len < 1 || *len > static_cast<int64_t>(kFullLimit) || *of != chunkCountFor(*len)) return check;
  if (*n < 0 || *n >= *of) return check;

  auto partField = content.find("part");
  if (partField == content.end() || !partField->is_string()) return check;
  const auto& text = partField->get_ref<const std::string&>();
  if (text.empty() || text.size() > kPartTextLimit) return check;
  auto bytes = fromBase64(text);
  if (!bytes) return check;

  // No field announces the thumbnail's size, so it is only bounded; the other sizes follow from n,
  // of and len.
  if (*n == 0) {
    if (bytes->empty() || bytes->size() > kChunkSize) return check;
  } else if (static_cast<int64_t>(bytes->size()) != fullChunkSize(*n, *of, *len)) {
    return check;
  }
  // Chunks 0 and 1 each begin a JPEG; later ones start mid-stream and have no signature to test.
  if (*n <= 1 && !startsAsJpeg(*bytes)) return check;

  // The pid is copied into the part before badPid is cleared, so a result never carries both.
  check.part = PhotoPart{check.badPid, *n, *of, *len, std::move(*bytes)};
  check.badPid.clear();
  return check;
}

}  // namespace kx::photos
