#pragma once
// What a photo file is, read from its bytes alone: the format sniff, the strict PNG and JPEG
// header walks, the metadata they carry, the cleaned copy that keeps only image data, and the
// EXIF orientation. Every input here is hostile: nothing is allocated from a length in the file
// before it is checked against the bytes that are really there.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kx::photos {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

enum class PhotoFormat {
  Jpeg,
  Png,
  Foreign,  // GIF, WebP, AVIF, HEIC: formats we recognise and refuse
  Unknown,  // anything else; it fails to parse later
};

// The file kind its first bytes name. Only JPEG and PNG go further; the others are told apart so
// that a refusal can say what was picked.
enum class FileKind { Jpeg, Png, Gif, WebP, Avif, Heic, Unknown };
[[nodiscard]] FileKind sniffFileKind(ByteView bytes);

[[nodiscard]] PhotoFormat sniffPhoto(ByteView bytes);
[[nodiscard]] inline bool isForeign(ByteView bytes) { return sniffPhoto(bytes) == PhotoFormat::Foreign; }

struct PhotoHeader {
  PhotoFormat format = PhotoFormat::Unknown;  // Jpeg or Png
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasMetadata = false;
  // PNG: Adam7 interlacing. JPEG: the SOF is progressive (SOF2).
  bool interlaced = false;
  // JPEG: the SOF's component count; PNG: 0.
  int components = 0;
};

// Nullopt when the bytes are not a well-formed JPEG or PNG by the walks below (and for anything
// over the 25 MiB input limit).
[[nodiscard]] std::optional<PhotoHeader> parsePhotoHeader(ByteView bytes);

// The signature and exactly the IHDR, PLTE, tRNS, IDAT and IEND chunks, in order; nullopt when
// the header does not parse.
[[nodiscard]] std::optional<Bytes> sanitisePng(ByteView bytes);
// Drops COM and every APPn but a plain JFIF APP0; the result must parse again to the same kind
// and size without metadata, else nullopt.
[[nodiscard]] std::optional<Bytes> sanitiseJpeg(ByteView bytes);

// IFD0 tag 274 of the first Exif APP1 before SOS: 1 to 8, and 1 for anything else.
[[nodiscard]] int exifOrientation(ByteView jpeg);

}  // namespace kx::photos
