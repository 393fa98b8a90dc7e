#pragma once
// Turning any accepted photo into what is sent and what is shown: a metadata-free baseline JPEG
// whose long edge is at most 1920 (or 1280) pixels, upright by its EXIF orientation and drawn on
// opaque white, and a thumbnail of at most 320 pixels that fits one chunk. Nothing of the
// original file survives but its pixels. Runs away from the kernel loop (an offload job): the
// decoders see bytes a stranger crafted, so on the web they run in a worker of their own.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kernel/photos/photo_format.h"

namespace kx::photos {

struct ReencodeOptions {
  int longEdge = 1920;    // 320 to 1920, else 1920
  double quality = 0.85;  // (0, 1], else 0.85
};

struct ReencodedPhoto {
  Bytes full;
  uint32_t fullW = 0, fullH = 0;
  Bytes thumb;
  uint32_t thumbW = 0, thumbH = 0;
};

// Nullopt when the bytes do not decode within the limits, or an output fails its re-check.
std::optional<ReencodedPhoto> reencodePhoto(ByteView bytes, ReencodeOptions options = {});

// The rotation probe, run once: whether our decode path applies the EXIF orientation by itself
// (a 2 x 1 JPEG marked "turn a quarter" comes out 1 x 2). It does, since the decoder turns the
// small decoded image; the answer is still measured rather than assumed, and picks the path.
bool decoderAppliesOrientation();

// Where the orientation is applied: by the decode path, which decodes straight at the target
// size, or by hand after a full-size decode (only up to the fallback pixel limit).
// reencodePhoto takes the path the probe picks; tests run both.
enum class RotationPath { Decoder, Manual };
std::optional<ReencodedPhoto> reencodePhoto(ByteView bytes, ReencodeOptions options, RotationPath path);

enum class PrepareOutcome {
  Ready,
  Foreign,     // "Only JPEG and PNG photos can be sent. Try another one."
  Unreadable,  // "This photo could not be read. Try another one."
  TooLarge,    // "This photo is too large to send. Try a smaller one."
};

struct PreparedPhoto {
  PrepareOutcome outcome = PrepareOutcome::Unreadable;
  bool smaller = false;  // the second, smaller attempt was used
  ReencodedPhoto photo;  // for Ready
};

// The sending steps: refuse foreign formats, re-encode at the defaults, then at 1280 px and 0.75
// when the full image is over 245 760 bytes, and step the thumbnail down until it fits a chunk.
PreparedPhoto preparePhoto(ByteView bytes);

// The offload job running preparePhoto: input {bytes}; output {outcome: "ready"|"foreign"|
// "unreadable"|"too-large", smaller, full, fullW, fullH, thumb, thumbW, thumbH}.
inline constexpr const char* kPhotoPrepareJob = "photo-prepare";
void registerPhotoJobs();

// The user texts of the outcomes other than Ready.
const char* prepareOutcomeText(PrepareOutcome outcome);

}  // namespace kx::photos
