// Any file a user picks or a peer sends, through the whole re-encoder (libjpeg-turbo and libpng
// included): nothing crashes, and whatever comes out is a metadata-free baseline JPEG of exactly
// the size it is said to have, within the limits of what is sent. A sum of the bytes also picks
// a long edge and the rotation path, so the manual turn and the other sizes are fuzzed too.

#include <cstddef>
#include <cstdint>

#include "kernel/photos/photo_limits.h"
#include "kernel/photos/photo_reencode.h"

namespace {

using namespace kx::photos;

void checkJpeg(const Bytes& jpeg, uint32_t width, uint32_t height) {
  const auto header = parsePhotoHeader(jpeg);
  if (!header || header->format != PhotoFormat::Jpeg || header->hasMetadata || header->interlaced) __builtin_trap();
  if (header->width != width || header->height != height) __builtin_trap();
  const auto clean = sanitiseJpeg(jpeg);
  if (!clean || *clean != jpeg) __builtin_trap();
}

void checkPhoto(const ReencodedPhoto& photo, uint32_t longEdge) {
  checkJpeg(photo.full, photo.fullW, photo.fullH);
  checkJpeg(photo.thumb, photo.thumbW, photo.thumbH);
  if (photo.fullW > longEdge || photo.fullH > longEdge) __builtin_trap();
  if (photo.thumbW > photo.fullW || photo.thumbH > photo.fullH) __builtin_trap();
  if (photo.thumbW > static_cast<uint32_t>(kThumbLongEdge) || photo.thumbH > static_cast<uint32_t>(kThumbLongEdge))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView bytes(data, size);
  const PreparedPhoto prepared = preparePhoto(bytes);
  if (prepared.outcome == PrepareOutcome::Ready) {
    checkPhoto(prepared.photo, prepared.smaller ? kSmallerLongEdge : kDefaultLongEdge);
    if (prepared.photo.full.size() > kFullLimit || prepared.photo.thumb.size() > kChunkSize) __builtin_trap();
  } else if (!prepared.photo.full.empty() || !prepared.photo.thumb.empty()) {
    __builtin_trap();
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  const int longEdge = kThumbLongEdge + static_cast<int>((sum >> 1) % 161) * 10;
  const RotationPath path = sum & 1 ? RotationPath::Manual : RotationPath::Decoder;
  if (const auto photo = reencodePhoto(bytes, {longEdge, 0.5}, path))
    checkPhoto(*photo, static_cast<uint32_t>(longEdge));
  return 0;
}
