#include "kernel/photos/photo_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "kernel/photos/photo_limits.h"

namespace kx::photos {
namespace {

// Lengths and offsets read from a file are widened to 64 bits before any sum: on the 32-bit
// WebAssembly build a size_t sum of a hostile 2^31 length and an offset could wrap.
uint16_t be16(ByteView b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }
uint32_t be32(ByteView b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | uint32_t{b[at + 3]};
}

bool startsWith(ByteView b, size_t at, std::string_view text) {
  return at <= b.size() && b.size() - at >= text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

void append(Bytes& out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }

// ---- sniffing ---------------------------------------------------------------------------------

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// How far into an ISO-BMFF file type box the brands are read: a real box lists a handful, and
// looking further would let a long box make the sniff scan an arbitrary prefix of the file.
constexpr size_t kBrandScanLimit = 64;
constexpr size_t kFtypMajorBrand = 8;
constexpr size_t kFtypFirstCompatible = 16;

constexpr std::string_view kAvifBrands[] = {"avif", "avis"};
constexpr std::string_view kHeicBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                            "hevx", "hevm", "hevs", "mif1", "msf1"};

// The major brand and the compatible brands below `end`, checked against one list of brands.
template <size_t N>
bool namesBrand(ByteView b, uint64_t end, const std::string_view (&brands)[N]) {
  const auto listed = [&](size_t at) {
    return std::any_of(std::begin(brands), std::end(brands),
                       [&](std::string_view brand) { return startsWith(b, at, brand); });
  };
  if (listed(kFtypMajorBrand)) return true;
  for (uint64_t at = kFtypFirstCompatible; at + 4 <= end; at += 4)
    if (listed(static_cast<size_t>(at))) return true;
  return false;
}

// What an ISO-BMFF file type box says the file is; Unknown for other boxes and other brands.
FileKind isoImageKind(ByteView b) {
  if (!startsWith(b, 4, "ftyp") || b.size() < kFtypMajorBrand + 4) return FileKind::Unknown;
  // A box size below the first compatible brand (including 0, "to the end", and 1, "64-bit size
  // follows") leaves only the major brand to look at.
  const uint64_t boxSize = be32(b, 0);
  const uint64_t end = std::min<uint64_t>({b.size(), kBrandScanLimit, boxSize < kFtypFirstCompatible ? 12 : boxSize});
  // AVIF files list HEIF's structural brands (mif1) too, so AVIF is asked first.
  if (namesBrand(b, end, kAvifBrands)) return FileKind::Avif;
  if (namesBrand(b, end, kHeicBrands)) return FileKind::Heic;
  return FileKind::Unknown;
}

// ---- PNG --------------------------------------------------------------------------------------

constexpr uint32_t kMaxPngLength = 0x7FFFFFFF;
constexpr uint32_t kIhdrLength = 13;
constexpr size_t kIhdrInterlace = 12;
constexpr size_t kChunkOverhead = 12;  // length, type and CRC around the data

bool isImageChunk(ByteView type) {
  for (std::string_view keep : {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"})
    if (std::memcmp(type.data(), keep.data(), 4) == 0) return true;
  return false;
}

// Walks the chunks up to and including IEND, handing each to `onChunk(begin, end, kept)`: from its
// length field to past its CRC, and whether it is one a cleaned copy keeps. Bytes after IEND are
// not part of the image and are never looked at. Chunks are handed on, not collected: a hostile
// file of empty chunks would otherwise cost more memory than its own size.
template <typename OnChunk>
std::optional<PhotoHeader> walkPng(ByteView b, OnChunk&& onChunk) {
  if (b.size() > kInputLimit || b.size() < kPngSignature.size()) return std::nullopt;
  if (!std::equal(kPngSignature.begin(), kPngSignature.end(), b.begin())) return std::nullopt;
  PhotoHeader header;
  header.format = PhotoFormat::Png;
  size_t at = kPngSignature.size();
  bool first = true;
  for (;;) {
    if (b.size() - at < 8) return std::nullopt;
    const uint32_t length = be32(b, at);
    if (length > kMaxPngLength) return std::nullopt;
    if (uint64_t{b.size() - at} < uint64_t{length} + kChunkOverhead) return std::nullopt;
    const ByteView type = b.subspan(at + 4, 4);
    const size_t data = at + 8;
    const size_t end = data + length + 4;
    const bool isIhdr = startsWith(b, at + 4, "IHDR");
    if (first != isIhdr) return std::nullopt;  // IHDR first, and only there
    if (isIhdr) {
      if (length != kIhdrLength) return std::nullopt;
      const uint32_t width = be32(b, data);
      const uint32_t height = be32(b, data + 4);
      if (width < 1 || width > kMaxPngLength || height < 1 || height > kMaxPngLength) return std::nullopt;
      header.width = width;
      header.height = height;
      header.interlaced = b[data + kIhdrInterlace] == 1;
    }
    const bool kept = isImageChunk(type);
    if (!kept) header.hasMetadata = true;
    onChunk(at, end, kept);
    first = false;
    at = end;
    if (startsWith(type, 0, "IEND")) return header;
  }
}

// ---- JPEG -------------------------------------------------------------------------------------

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kDri = 0xDD;
constexpr uint8_t kSof0 = 0xC0;  // baseline
constexpr uint8_t kSof1 = 0xC1;  // extended sequential
constexpr uint8_t kSof2 = 0xC2;  // progressive
constexpr uint8_t kCom = 0xFE;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp15 = 0xEF;
constexpr uint8_t kRst0 = 0xD0;
constexpr uint8_t kRst7 = 0xD7;

constexpr uint16_t kSofMinLength = 8;
constexpr uint16_t kJfifLength = 16;

bool isApp(uint8_t m) { return m >= kApp0 && m <= kApp15; }
bool isSof(uint8_t m) { return m == kSof0 || m == kSof1 || m == kSof2; }
bool isAllowed(uint8_t m) {
  return m == kDqt || m == kDht || m == kDri || m == kSos || isSof(m) || m == kCom || isApp(m);
}

// A JFIF APP0 with no thumbnail says nothing but the pixel density; anything else in an APPn or a
// comment can carry a camera, a place or a name.
bool isPlainJfif(ByteView segment) {
  // segment: FF E0, length, "JFIF\0", version (2), units, density (4), thumbnail width, height
  return be16(segment, 2) == kJfifLength && startsWith(segment, 4, std::string_view("JFIF\0", 5)) &&
         segment[kJfifLength] == 0 && segment[kJfifLength + 1] == 0;
}

// Where the entropy-coded data that starts at `at` ends: at the first FF that is neither a
// stuffed zero nor a restart marker. Nullopt when the file ends first.
std::optional<size_t> entropyEnd(ByteView b, size_t at) {
  for (;;) {
    const auto* found = static_cast<const uint8_t*>(std::memchr(b.data() + at, kMarker, b.size() - at));
    if (!found) return std::nullopt;
    const size_t ff = static_cast<size_t>(found - b.data());
    if (ff + 1 >= b.size()) return std::nullopt;
    const uint8_t next = b[ff + 1];
    if (next != 0x00 && (next < kRst0 || next > kRst7)) return ff;
    at = ff + 2;
  }
}

// Walks SOI to EOI, handing each segment between them to `onSegment(begin, end, metadata)`: from
// its marker's FF (fill bytes before it left out) to past its end, for SOS past its entropy-coded
// data too. A file that ends before EOI fails: it is a broken copy, and what a decoder would make
// of it (a grey lower half, or nothing) differs between platforms. Bytes after EOI are not part of
// the image and are never looked at.
template <typename OnSegment>
std::optional<PhotoHeader> walkJpeg(ByteView b, OnSegment&& onSegment) {
  if (b.size() > kInputLimit || b.size() < 2 || b[0] != kMarker || b[1] != kSoi) return std::nullopt;
  PhotoHeader header;
  header.format = PhotoFormat::Jpeg;
  int frames = 0;
  bool scanAfterFrame = false;
  size_t at = 2;
  for (;;) {
    if (at >= b.size() || b[at] != kMarker) return std::nullopt;
    while (at < b.size() && b[at] == kMarker) ++at;
    if (at >= b.size()) return std::nullopt;
    const uint8_t marker = b[at];
    if (marker == kEoi) break;
    if (!isAllowed(marker)) return std::nullopt;
    if (b.size() - at < 3) return std::nullopt;
    const uint16_t length = be16(b, at + 1);
    if (length < 2 || b.size() - (at + 1) < length) return std::nullopt;
    size_t end = at + 1 + length;
    // The segment from its marker on, without the fill bytes before it.
    const ByteView segment = b.subspan(at - 1, end - (at - 1));
    bool metadata = false;
    if (isSof(marker)) {
      if (++frames > 1 || length < kSofMinLength) return std::nullopt;
      const int components = segment[9];
      if (components < 1 || length != kSofMinLength + 3 * components) return std::nullopt;
      header.height = be16(segment, 5);
      header.width = be16(segment, 7);
      if (header.width < 1 || header.height < 1) return std::nullopt;
      header.components = components;
      header.interlaced = marker == kSof2;
    } else if (marker == kSos) {
      // A scan before any frame has nothing to belong to.
      if (frames == 0) return std::nullopt;
      scanAfterFrame = true;
      const auto scanEnd = entropyEnd(b, end);
      if (!scanEnd) return std::nullopt;
      end = *scanEnd;
    } else if (marker == kCom) {
      metadata = true;
    } else if (isApp(marker)) {
      metadata = !(marker == kApp0 && isPlainJfif(segment));
    }
    if (metadata) header.hasMetadata = true;
    onSegment(at - 1, end, metadata);
    at = end;
  }
  if (frames != 1 || !scanAfterFrame) return std::nullopt;
  return header;
}

void ignore(size_t, size_t, bool) {}

bool sameImage(const PhotoHeader& a, const PhotoHeader& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height;
}

// ---- EXIF -------------------------------------------------------------------------------------

constexpr int kUpright = 1;
constexpr int kMaxOrientation = 8;
constexpr uint16_t kOrientationTag = 274;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTiffMagic = 42;
constexpr size_t kTiffHeader = 8;
constexpr size_t kIfdEntry = 12;
constexpr std::string_view kExifId("Exif\0\0", 6);

struct TiffReader {
  ByteView tiff;
  bool little;
  uint16_t u16(size_t at) const {
    return little ? static_cast<uint16_t>(tiff[at] | (tiff[at + 1] << 8)) : be16(tiff, at);
  }
  uint32_t u32(size_t at) const {
    return little ? (uint32_t{tiff[at]} | (uint32_t{tiff[at + 1]} << 8) | (uint32_t{tiff[at + 2]} << 16) |
                     (uint32_t{tiff[at + 3]} << 24))
                  : be32(tiff, at);
  }
};

int orientationFromTiff(ByteView tiff) {
  if (tiff.size() < kTiffHeader) return kUpright;
  TiffReader r{tiff, false};
  if (startsWith(tiff, 0, "II")) {
    r.little = true;
  } else if (!startsWith(tiff, 0, "MM")) {
    return kUpright;
  }
  if (r.u16(2) != kTiffMagic) return kUpright;
  const uint64_t ifd = r.u32(4);
  if (ifd + 2 > tiff.size()) return kUpright;
  const uint64_t count = r.u16(static_cast<size_t>(ifd));
  if (ifd + 2 + count * kIfdEntry > tiff.size()) return kUpright;
  for (uint64_t i = 0; i < count; ++i) {
    const auto entry = static_cast<size_t>(ifd + 2 + i * kIfdEntry);
    if (r.u16(entry) != kOrientationTag || r.u16(entry + 2) != kTypeShort || r.u32(entry + 4) != 1) continue;
    // A single SHORT sits in the first two bytes of the value field, in the file's byte order.
    const int value = r.u16(entry + 8);
    return value >= kUpright && value <= kMaxOrientation ? value : kUpright;
  }
  return kUpright;
}

}  // namespace

FileKind sniffFileKind(ByteView b) {
  if (b.size() >= 3 && b[0] == kMarker && b[1] == kSoi && b[2] == kMarker) return FileKind::Jpeg;
  if (b.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), b.begin()))
    return FileKind::Png;
  if (startsWith(b, 0, "GIF87a") || startsWith(b, 0, "GIF89a")) return FileKind::Gif;
  if (startsWith(b, 0, "RIFF") && startsWith(b, 8, "WEBP")) return FileKind::WebP;
  return isoImageKind(b);
}

PhotoFormat sniffPhoto(ByteView b) {
  switch (sniffFileKind(b)) {
    case FileKind::Jpeg:
      return PhotoFormat::Jpeg;
    case FileKind::Png:
      return PhotoFormat::Png;
    case FileKind::Gif:
    case FileKind::WebP:
    case FileKind::Avif:
    case FileKind::Heic:
      return PhotoFormat::Foreign;
    case FileKind::Unknown:
      break;
  }
  return PhotoFormat::Unknown;
}

std::optional<PhotoHeader> parsePhotoHeader(ByteView bytes) {
  switch (sniffPhoto(bytes)) {
    case PhotoFormat::Jpeg:
      return walkJpeg(bytes, ignore);
    case PhotoFormat::Png:
      return walkPng(bytes, ignore);
    case PhotoFormat::Foreign:
    case PhotoFormat::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<Bytes> sanitisePng(ByteView bytes) {
  Bytes out(kPngSignature.begin(), kPngSignature.end());
  const auto header = walkPng(bytes, [&](size_t begin, size_t end, bool kept) {
    if (kept) append(out, bytes.subspan(begin, end - begin));
  });
  if (!header) return std::nullopt;
  const auto again = walkPng(out, ignore);
  if (!again || again->hasMetadata || !sameImage(*again, *header)) return std::nullopt;
  return out;
}

std::optional<Bytes> sanitiseJpeg(ByteView bytes) {
  // Fill bytes before markers are dropped with the metadata: their count is free for a writer to
  // choose, so it could carry something too.
  Bytes out{kMarker, kSoi};
  const auto header = walkJpeg(bytes, [&](size_t begin, size_t end, bool metadata) {
    if (!metadata) append(out, bytes.subspan(begin, end - begin));
  });
  if (!header) return std::nullopt;
  out.push_back(kMarker);
  out.push_back(kEoi);
  const auto again = walkJpeg(out, ignore);
  if (!again || again->hasMetadata || !sameImage(*again, *header)) return std::nullopt;
  return out;
}

int exifOrientation(ByteView b) {
  if (b.size() > kInputLimit || b.size() < 2 || b[0] != kMarker || b[1] != kSoi) return kUpright;
  size_t at = 2;
  for (;;) {
    if (at >= b.size() || b[at] != kMarker) return kUpright;
    while (at < b.size() && b[at] == kMarker) ++at;
    if (b.size() - at < 3) return kUpright;
    const uint8_t marker = b[at];
    if (marker == kSos || marker == kEoi) return kUpright;
    // Markers that stand alone have no length to step over; before the first scan they mean the
    // file is not what it claims.
    if (marker == 0x00 || marker == 0x01 || marker == kSoi || (marker >= kRst0 && marker <= kRst7)) return kUpright;
    const uint16_t length = be16(b, at + 1);
    if (length < 2 || b.size() - (at + 1) < length) return kUpright;
    const ByteView payload = b.subspan(at + 3, length - 2u);
    if (marker == kApp1 && startsWith(payload, 0, kExifId)) return orientationFromTiff(payload.subspan(kExifId.size()));
    at += 1 + length;
  }
}

}  // namespace kx::photos
