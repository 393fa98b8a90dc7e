#include "kernel/photos/photo_reencode.h"

#include <sodium.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "kernel/photos/photo_codec.h"
#include "kernel/photos/photo_limits.h"
#include "kernel/platform/offload_jobs.h"

namespace kx::photos {

namespace {

// When the 0.7 thumbnail of a noisy photo does not fit one chunk: lower qualities first, then
// smaller sizes at the lowest quality. The thumbnail is only a preview; a smaller one beats a
// photo that cannot be sent.
constexpr double kThumbQualitySteps[] = {kThumbQuality, 0.6, 0.5, 0.4, 0.3};
constexpr uint32_t kThumbEdgeSteps[] = {240, 160, 120};

constexpr int kMinLongEdge = kThumbLongEdge;

struct Settings {
  uint32_t longEdge = kDefaultLongEdge;
  double quality = kDefaultQuality;
};

Settings settingsOf(const ReencodeOptions& options) {
  Settings s;
  if (options.longEdge >= kMinLongEdge && options.longEdge <= kDefaultLongEdge)
    s.longEdge = static_cast<uint32_t>(options.longEdge);
  if (options.quality > 0 && options.quality <= 1) s.quality = options.quality;
  return s;
}

// The input as far as its bytes tell: header, orientation, and for a PNG the sanitised copy that
// the decoder reads instead of the original.
struct Source {
  ByteView bytes;
  PhotoHeader header;
  int orientation = 1;
  Bytes cleanPng;

  Source() = default;
  Source(Source&&) = default;
  ~Source() {
    if (!cleanPng.empty()) sodium_memzero(cleanPng.data(), cleanPng.size());
  }
  PixelSize stored() const { return {header.width, header.height}; }
};

std::optional<Source> readSource(ByteView bytes) {
  Source source;
  source.bytes = bytes;
  auto header = parsePhotoHeader(bytes);
  if (!header || (header->format != PhotoFormat::Jpeg && header->format != PhotoFormat::Png)) return std::nullopt;
  source.header = *header;
  if (source.stored().pixels() > kSourcePixelLimit) return std::nullopt;
  if (header->format == PhotoFormat::Jpeg) {
    source.orientation = exifOrientation(bytes);
  } else {
    auto clean = sanitisePng(bytes);
    if (!clean) return std::nullopt;
    source.cleanPng = std::move(*clean);
  }
  return source;
}

std::optional<RgbImage> decodeStored(const Source& source, PixelSize target) {
  if (source.header.format == PhotoFormat::Jpeg) return decodeJpeg(source.bytes, target);
  return decodePng(source.cleanPng, target);
}

// Our decode path "honouring the orientation": the decoder scales to the target turned back to
// the stored orientation, then the small result is turned upright.
std::optional<RgbImage> decodeUpright(const Source& source, PixelSize uprightTarget) {
  auto image = decodeStored(source, uprightSize(uprightTarget, source.orientation));
  if (!image || source.orientation == 1) return image;
  return orient(*image, source.orientation);
}

bool measureDecoderRotation() {
  RgbImage white(PixelSize{2, 1});
  std::fill(white.row(0), white.row(0) + 6, uint8_t{255});
  auto jpeg = encodeJpeg(white, kDefaultQuality);
  if (!jpeg) return false;
  // APP1 "Exif", big-endian TIFF header, IFD0 with one entry: orientation (274), SHORT, 1, 6.
  static constexpr uint8_t kQuarterTurn[36] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,    'M', 'M',
                                               0,    0x2A, 0,    0,    0,   8,   0,   1,   1, 0x12, 0,   3,
                                               0,    0,    0,    1,    0,   6,   0,   0,   0, 0,    0,   0};
  Bytes probe(jpeg->size() + sizeof kQuarterTurn);
  std::copy_n(jpeg->begin(), 2, probe.begin());
  std::copy_n(std::begin(kQuarterTurn), sizeof kQuarterTurn, probe.begin() + 2);
  std::copy(jpeg->begin() + 2, jpeg->end(), probe.begin() + 2 + sizeof kQuarterTurn);
  auto source = readSource(probe);
  if (!source) return false;
  auto image = decodeUpright(*source, uprightSize(source->stored(), source->orientation));
  return image && image->size() == PixelSize{1, 2};
}

// A decoded photo and what is still to be done to draw it upright.
struct Decoded {
  RgbImage pixels;
  // Left to apply when drawing (the manual path); 1 once the decode path has turned it.
  int orientation = 1;
  // The upright size the output sizes are scaled from.
  PixelSize base;
  bool manual = false;
};

std::optional<Decoded> decodeFor(ByteView bytes, uint32_t longEdge, RotationPath path) {
  auto source = readSource(bytes);
  if (!source) return std::nullopt;
  const PixelSize stored = source->stored();
  const int orientation = source->orientation;
  if (path == RotationPath::Manual && orientation >= 2 && orientation <= 8) {
    if (stored.pixels() > kFallbackPixelLimit) return std::nullopt;
    auto image = decodeStored(*source, stored);
    if (!image) return std::nullopt;
    int used = orientation;
    if (image->size() != stored) {
      // Turned after all (a decoder that honours the orientation on its own).
      if (orientation < 5 || image->size() != swapped(stored)) return std::nullopt;
      used = 1;
    }
    const PixelSize base = uprightSize(image->size(), used);
    return Decoded{std::move(*image), used, base, true};
  }
  const PixelSize target = fitLongEdge(uprightSize(stored, orientation), longEdge);
  auto image = decodeUpright(*source, target);
  if (!image) return std::nullopt;
  const PixelSize got = image->size();
  if (got != target && got != stored && got != swapped(stored)) return std::nullopt;
  // Scaling from the undecoded upright size rather than from `got` gives the sizes a decode at
  // any smaller long edge would have given (rounding can differ by a pixel otherwise).
  const PixelSize base = got == target ? uprightSize(stored, orientation) : got;
  return Decoded{std::move(*image), 1, base, false};
}

PixelSize fullSize(const Decoded& d, uint32_t longEdge) { return fitLongEdge(d.base, longEdge); }

PixelSize thumbSize(const Decoded& d, uint32_t longEdge, uint32_t thumbEdge) {
  return fitLongEdge(d.manual ? d.base : fullSize(d, longEdge), thumbEdge);
}

// The decoded photo drawn at an upright output size (turned here on the manual path, after
// scaling, so the turn touches only the small image).
std::optional<RgbImage> draw(const Decoded& d, PixelSize size) {
  auto scaled = downscale(d.pixels, uprightSize(size, d.orientation));
  if (!scaled || d.orientation == 1) return scaled;
  return orient(*scaled, d.orientation);
}

// Encoded, sanitised and parsed again: a baseline JPEG of exactly the image's size with no
// metadata, or nothing.
std::optional<Bytes> encodeChecked(const RgbImage& image, double quality) {
  auto jpeg = encodeJpeg(image, quality);
  if (!jpeg) return std::nullopt;
  auto clean = sanitiseJpeg(*jpeg);
  if (!clean) return std::nullopt;
  const auto header = parsePhotoHeader(*clean);
  if (!header || header->format != PhotoFormat::Jpeg || header->width != image.width() ||
      header->height != image.height() || header->hasMetadata || header->interlaced)
    return std::nullopt;
  return clean;
}

std::optional<Bytes> drawEncoded(const Decoded& d, PixelSize size, double quality) {
  auto image = draw(d, size);
  if (!image) return std::nullopt;
  return encodeChecked(*image, quality);
}

struct Thumb {
  Bytes jpeg;
  PixelSize size;
};

// The first thumbnail that fits one chunk, along the steps above.
std::optional<Thumb> fittingThumb(const Decoded& d, uint32_t longEdge) {
  const PixelSize size = thumbSize(d, longEdge, kThumbLongEdge);
  auto image = draw(d, size);
  if (!image) return std::nullopt;
  for (const double quality : kThumbQualitySteps) {
    auto jpeg = encodeChecked(*image, quality);
    if (!jpeg) return std::nullopt;
    if (jpeg->size() <= kChunkSize) return Thumb{std::move(*jpeg), size};
  }
  for (const uint32_t edge : kThumbEdgeSteps) {
    const PixelSize smaller = thumbSize(d, longEdge, edge);
    auto jpeg = drawEncoded(d, smaller, kThumbQualitySteps[std::size(kThumbQualitySteps) - 1]);
    if (!jpeg) return std::nullopt;
    if (jpeg->size() <= kChunkSize) return Thumb{std::move(*jpeg), smaller};
  }
  return std::nullopt;
}

RotationPath probedPath() { return decoderAppliesOrientation() ? RotationPath::Decoder : RotationPath::Manual; }

const char* outcomeName(PrepareOutcome outcome) {
  switch (outcome) {
    case PrepareOutcome::Ready:
      return "ready";
    case PrepareOutcome::Foreign:
      return "foreign";
    case PrepareOutcome::TooLarge:
      return "too-large";
    case PrepareOutcome::Unreadable:
      break;
  }
  return "unreadable";
}

PreparedPhoto prepare(ByteView bytes) {
  PreparedPhoto out;
  if (isForeign(bytes)) {
    out.outcome = PrepareOutcome::Foreign;
    return out;
  }
  // Decoded once at the default size; the smaller attempt is a downscale of the same pixels.
  const auto decoded = decodeFor(bytes, kDefaultLongEdge, probedPath());
  if (!decoded) return out;
  uint32_t longEdge = kDefaultLongEdge;
  PixelSize size = fullSize(*decoded, longEdge);
  auto full = drawEncoded(*decoded, size, kDefaultQuality);
  if (!full) return out;
  if (full->size() > kFullLimit) {
    out.smaller = true;
    longEdge = kSmallerLongEdge;
    size = fullSize(*decoded, longEdge);
    full = drawEncoded(*decoded, size, kSmallerQuality);
    if (!full) return out;
    if (full->size() > kFullLimit) {
      out.outcome = PrepareOutcome::TooLarge;
      return out;
    }
  }
  auto thumb = fittingThumb(*decoded, longEdge);
  if (!thumb) return out;
  out.outcome = PrepareOutcome::Ready;
  out.photo = ReencodedPhoto{std::move(*full),       size.width,        size.height,
                             std::move(thumb->jpeg), thumb->size.width, thumb->size.height};
  return out;
}

}  // namespace

bool decoderAppliesOrientation() {
  static const bool rotates = [] {
    try {
      return measureDecoderRotation();
    } catch (const std::exception&) {
      return false;
    }
  }();
  return rotates;
}

std::optional<ReencodedPhoto> reencodePhoto(ByteView bytes, ReencodeOptions options) {
  return reencodePhoto(bytes, options, probedPath());
}

std::optional<ReencodedPhoto> reencodePhoto(ByteView bytes, ReencodeOptions options, RotationPath path) {
  const Settings settings = settingsOf(options);
  try {
    const auto decoded = decodeFor(bytes, settings.longEdge, path);
    if (!decoded) return std::nullopt;
    const PixelSize full = fullSize(*decoded, settings.longEdge);
    const PixelSize thumb = thumbSize(*decoded, settings.longEdge, kThumbLongEdge);
    auto fullJpeg = drawEncoded(*decoded, full, settings.quality);
    auto thumbJpeg = drawEncoded(*decoded, thumb, kThumbQuality);
    if (!fullJpeg || !thumbJpeg) return std::nullopt;
    return ReencodedPhoto{std::move(*fullJpeg),  full.width,  full.height,
                          std::move(*thumbJpeg), thumb.width, thumb.height};
  } catch (const std::exception&) {
    // Out of memory (or a size no allocator accepts) on a hostile file is a file we cannot read.
    return std::nullopt;
  }
}

PreparedPhoto preparePhoto(ByteView bytes) {
  try {
    return prepare(bytes);
  } catch (const std::exception&) {
    return PreparedPhoto{};
  }
}

void registerPhotoJobs() {
  registerOffloadJob(kPhotoPrepareJob, [](const nlohmann::json& input) {
    PreparedPhoto prepared;
    if (input.is_object() && input.contains("bytes") && input["bytes"].is_binary()) {
      const auto& bytes = input["bytes"].get_binary();
      prepared = preparePhoto(ByteView(bytes.data(), bytes.size()));
    }
    nlohmann::json out = nlohmann::json::object();
    out["outcome"] = outcomeName(prepared.outcome);
    out["smaller"] = prepared.smaller;
    if (prepared.outcome == PrepareOutcome::Ready) {
      out["full"] = nlohmann::json::binary(std::move(prepared.photo.full));
      out["fullW"] = prepared.photo.fullW;
      out["fullH"] = prepared.photo.fullH;
      out["thumb"] = nlohmann::json::binary(std::move(prepared.photo.thumb));
      out["thumbW"] = prepared.photo.thumbW;
      out["thumbH"] = prepared.photo.thumbH;
    }
    return out;
  });
}

const char* prepareOutcomeText(PrepareOutcome outcome) {
  switch (outcome) {
    case PrepareOutcome::Foreign:
      return "Only JPEG and PNG photos can be sent. Try another one.";
    case PrepareOutcome::TooLarge:
      return "This photo is too large to send. Try a smaller one.";
    case PrepareOutcome::Ready:
      return "";
    case PrepareOutcome::Unreadable:
      break;
  }
  return "This photo could not be read. Try another one.";
}

}  // namespace kx::photos
