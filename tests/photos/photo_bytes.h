/*
 * Builders nest from the inside out: cat and the integer helpers make a payload, segment or
 * pngChunk frames it, and jpeg or png puts the file signature in front. Segment and chunk lengths
 * are computed from the bytes passed in, while dimensions, the IFD offset and the ftyp box size
 * are written as given, so a test can state a value that the data does not bear out. plainJpeg and
 * plainPng are whole files to start from, and prefix and dropLast cut bytes short.
 */
#pragma once
// Photo file bytes assembled by hand for tests: JPEG segment streams, PNG chunk streams, EXIF
// blocks and ISO-BMFF file type boxes. The walks never decode pixels, so a few bytes of stand-in
// scan data are as good as a real image and show exactly which byte matters.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "kernel/photos/photo_format.h"

namespace kx::photos::fixtures {

using namespace std::string_view_literals;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes be32(uint32_t v) { return cat({be16(v >> 16), be16(v & 0xFFFF)}); }
inline Bytes le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes le32(uint32_t v) { return cat({le16(v & 0xFFFF), le16(v >> 16)}); }
// n must not exceed b.size(): the range is not checked, and in dropLast a larger n would wrap
// around in size_t.
inline Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }
inline Bytes dropLast(const Bytes& b, size_t n) { return prefix(b, b.size() - n); }

// ---- JPEG fixtures ----

inline constexpr uint8_t kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kSof3 = 0xC3, kDht = 0xC4, kDac = 0xCC;
inline constexpr uint8_t kSos = 0xDA, kDqt = 0xDB, kDri = 0xDD, kCom = 0xFE;
inline constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kApp15 = 0xEF;

// The length field counts its own two bytes but not the marker, so the 2-byte payload of dri()
// gives FF DD 00 04. It has 16 bits, so a payload may hold at most 65533 bytes.
inline Bytes segment(uint8_t marker, const Bytes& payload) {
  return cat({{0xFF, marker}, be16(static_cast<uint32_t>(payload.size() + 2)), payload});
}
inline Bytes jpeg(std::initializer_list<Bytes> body) { return cat({{0xFF, 0xD8}, cat(body), {0xFF, 0xD9}}); }

// Height comes before width, the reverse of ihdr. Three components add three bytes each to the six
// fixed ones: a payload of 15 and a segment length of 17.
inline Bytes sof(uint8_t marker, uint32_t width, uint32_t height, int components = 3) {
  Bytes payload = cat({{8}, be16(height), be16(width), {static_cast<uint8_t>(components)}});
  for (int c = 1; c <= components; ++c) payload.insert(payload.end(), {static_cast<uint8_t>(c), 0x11, 0x00});
  return segment(marker, payload);
}
// The sv suffix keeps the trailing NUL, which is part of the identifier; a plain literal would
// stop before it.
inline Bytes jfif(uint8_t thumbWidth = 0, uint8_t thumbHeight = 0) {
  return segment(kApp0, cat({text("JFIF\0"sv), {1, 2, 0}, be16(1), be16(1), {thumbWidth, thumbHeight}}));
}
inline Bytes dqt() { return segment(kDqt, cat({{0x00}, Bytes(64, 1)})); }
inline Bytes dht() { return segment(kDht, cat({{0x00, 1}, Bytes(15, 0), {0x00}})); }
inline Bytes dri() { return segment(kDri, be16(4)); }
// A scan header and entropy-coded data holding a stuffed FF and a restart marker.
inline Bytes scan() { return cat({segment(kSos, {1, 1, 0x00, 0, 63, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56}}); }
inline Bytes com(std::string_view words) { return segment(kCom, text(words)); }
inline Bytes iccApp2() { return segment(kApp2, cat({text("ICC_PROFILE\0"sv), {1, 1}, Bytes(40, 7)})); }

struct IfdEntry {
  uint16_t tag, type;
  uint32_t count;
  uint16_t value;
};
// "Exif\0\0", a TIFF header in the given byte order and one IFD of the entries.
inline Bytes exifPayload(bool little, std::vector<IfdEntry> entries, uint32_t ifdOffset = 8) {
  const auto u16 = little ? le16 : be16;
  const auto u32 = little ? le32 : be32;
  // The offset counts from the start of the 8-byte TIFF header, so an ifdOffset of 12 puts 4 zero
  // bytes before the IFD. Below 8 nothing is padded and the offset points back into the header.
  Bytes tiff = cat({text(little ? "II" : "MM"), u16(42), u32(ifdOffset), Bytes(ifdOffset > 8 ? ifdOffset - 8 : 0, 0)});
  tiff = cat({tiff, u16(static_cast<uint32_t>(entries.size()))});
  // The 16-bit value fills the first half of the 4-byte value field in both byte orders, where
  // TIFF puts a lone SHORT; two zero bytes complete the 12-byte entry.
  for (const auto& e : entries) tiff = cat({tiff, u16(e.tag), u16(e.type), u32(e.count), u16(e.value), u16(0)});
  return cat({text("Exif\0\0"sv), tiff, u32(0)});
}
// Another entry comes first, so a reader has to step over it to reach the orientation tag, 274.
inline Bytes exifApp1(bool little, uint16_t orientation) {
  return segment(kApp1, exifPayload(little, {{0x010F, 2, 4, 0x4142}, {274, 3, 1, orientation}}));
}

inline Bytes plainJpeg() { return jpeg({jfif(), dqt(), sof(kSof0, 640, 480), dht(), scan()}); }

// ---- PNG fixtures ----

inline Bytes pngChunk(std::string_view type, const Bytes& data) {
  // The CRC covers the type and the data but not the length, so those two are joined first.
  const Bytes typed = cat({text(type), data});
  return cat({be32(static_cast<uint32_t>(data.size())), typed,
              be32(static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))))});
}
inline Bytes png(std::initializer_list<Bytes> chunks) {
  return cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, cat(chunks)});
}
inline Bytes ihdr(uint32_t width, uint32_t height, uint8_t interlace = 0) {
  return pngChunk("IHDR", cat({be32(width), be32(height), {8, 3, 0, 0, interlace}}));
}
inline Bytes idat() { return pngChunk("IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}); }
inline Bytes iend() { return pngChunk("IEND", {}); }
inline Bytes plainPng() { return png({ihdr(300, 200), idat(), iend()}); }

// ---- ISO-BMFF ----

inline Bytes ftyp(uint32_t boxSize, std::string_view major, std::vector<std::string_view> compatible) {
  // boxSize is not derived from the brands: a matching value is 16 plus 4 for each four-letter
  // compatible brand, so 24 for two.
  Bytes out = cat({be32(boxSize), text("ftyp"), text(major), be32(0)});
  for (auto brand : compatible) out = cat({out, text(brand)});
  return out;
}

}  // namespace kx::photos::fixtures
