#pragma once
// A photo on the wire: chunk 0 carries the thumbnail (and the fallback text for receivers that
// cannot show photos), chunks 1 … of−1 the full JPEG in 20 480-byte pieces. Also the strict check
// of one received chunk, before anything is kept from it.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/photos/photo_format.h"

namespace kx::photos {

using Value = nlohmann::json;

// 1 + ceil(len / 20 480).
int64_t chunkCountFor(int64_t fullLength);

// The `img` objects {pid, n, of, len, part} for one photo, in order. Nullopt when the pid is not a
// photo id, the thumbnail is not 1 to 20 480 bytes, the full image not 1 to 245 760, or either
// does not start FF D8 FF.
std::optional<std::vector<Value>> cutPhotoChunks(const std::string& pid, ByteView thumb, ByteView full);

// A received chunk with its bytes decoded.
struct PhotoPart {
  std::string pid;
  int64_t n = 0;
  int64_t of = 0;
  int64_t len = 0;
  Bytes bytes;
};

// Checks the fields of a received content object (`pid`, `n`, `of`, `len`, `part`) by the rules:
// pid of 32 lower-case hex digits, of = 1 + ceil(len / 20 480), len 1 to 245 760, 0 <= n < of,
// part non-empty Base64 of at most 27 308 characters, chunk 0 of 1 to 20 480 bytes, others of
// exactly their size, chunks 0 and 1 starting FF D8 FF. Nullopt for a bad part. When only the
// pid can be read, `badPid` names it (so that the photo can be poisoned).
struct PartCheck {
  std::optional<PhotoPart> part;
  std::string badPid;
};
PartCheck checkPhotoPart(const Value& content);

// 32 lower-case hex digits from 16 random bytes.
bool isPhotoId(const std::string& text);

// A whole number within ±(2^53 − 1), written as an integer or as an integral float (3.0); the
// range every sender's JSON can carry exactly. Nullopt for anything else.
std::optional<int64_t> safeInteger(const Value& value);

}  // namespace kx::photos
