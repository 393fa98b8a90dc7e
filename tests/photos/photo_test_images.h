#pragma once
// Images made in code for the re-encoder's tests, benchmarks and fuzz seeds: pixel patterns,
// JPEGs written by libjpeg with any markers, scan script or colour space, PNGs written by libpng
// (any colour type, interlaced, with text chunks) or chunk by chunk, and a walk over the markers
// of a JPEG. libjpeg and libpng keep their default error handling here (exit and abort): a
// fixture that cannot be written is a broken test, and stopping says so.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "kernel/photos/photo_codec.h"

namespace kx::test {

using photos::Bytes;
using photos::ByteView;
using photos::PixelSize;
using photos::RgbImage;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

inline RgbImage imageOf(PixelSize size, const std::function<Rgb(uint32_t x, uint32_t y)>& pixel) {
  RgbImage image(size);
  for (uint32_t y = 0; y < size.height; ++y) {
    uint8_t* row = image.row(y);
    for (uint32_t x = 0; x < size.width; ++x) {
      const Rgb p = pixel(x, y);
      row[3 * x] = p.r, row[3 * x + 1] = p.g, row[3 * x + 2] = p.b;
    }
  }
  return image;
}

// Slow ramps with a few hard edges: compresses like a photo, not like noise.
inline Rgb scenery(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(50 + (x / 8) % 150), static_cast<uint8_t>(60 + (y / 6) % 150),
          static_cast<uint8_t>(((x / 300) + (y / 300)) % 2 ? 190 : 110)};
}

// A deterministic generator for noisy pixels (the same bytes in every build).
struct Noise {
  uint32_t state = 0x9E3779B9u;
  uint8_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state >> 24);
  }
};

inline Rgb pixelAt(const RgbImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.row(y) + static_cast<size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

inline int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// ---- JPEG ---------------------------------------------------------------------------------------

inline void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

inline Bytes segment(uint8_t marker, const Bytes& payload) {
  Bytes out = {0xFF, marker};
  put16(out, static_cast<uint32_t>(payload.size() + 2));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// APP1 Exif as a phone writes it: a big-endian TIFF header, IFD0 with the orientation and a
// pointer to a GPS IFD with a latitude (reference, and three rationals).
inline Bytes exifSegment(int orientation, bool gps) {
  Bytes tiff = {'M', 'M', 0, 42};
  put32(tiff, 8);
  const uint32_t entries = gps ? 2 : 1;
  put16(tiff, entries);
  put16(tiff, 274);
  put16(tiff, 3);
  put32(tiff, 1);
  put16(tiff, static_cast<uint32_t>(orientation));
  put16(tiff, 0);
  const uint32_t gpsIfd = 8 + 2 + 12 * entries + 4;
  if (gps) {
    put16(tiff, 0x8825);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, gpsIfd);
  }
  put32(tiff, 0);
  if (gps) {
    put16(tiff, 2);
    put16(tiff, 1);  // GPSLatitudeRef, ASCII "N"
    put16(tiff, 2);
    put32(tiff, 2);
    tiff.insert(tiff.end(), {'N', 0, 0, 0});
    put16(tiff, 2);  // GPSLatitude, three RATIONALs after this IFD
    put16(tiff, 5);
    put32(tiff, 3);
    put32(tiff, gpsIfd + 2 + 2 * 12 + 4);
    put32(tiff, 0);
    for (const uint32_t part : {52u, 1u, 31u, 1u, 1234u, 100u}) put32(tiff, part);
  }
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return segment(0xE1, payload);
}

inline Bytes commentSegment(const std::string& text) { return segment(0xFE, Bytes(text.begin(), text.end())); }

// The segments inserted right after SOI.
inline Bytes withSegments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  size_t size = jpeg.size();
  for (const auto& s : segments) size += s.size();
  Bytes out(size);
  auto at = std::copy_n(jpeg.begin(), 2, out.begin());
  for (const auto& s : segments) at = std::copy(s.begin(), s.end(), at);
  std::copy(jpeg.begin() + 2, jpeg.end(), at);
  return out;
}

// libjpeg with the caller's settings applied after the defaults (progression, colour space…).
// `components` samples per pixel come from `sample`.
inline Bytes writeJpeg(PixelSize size, int components, J_COLOR_SPACE inSpace,
                       const std::function<uint8_t(uint32_t x, uint32_t y, int c)>& sample, int quality,
                       const std::function<void(jpeg_compress_struct&)>& setup = {}) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&c, &buffer, &length);
  c.image_width = size.width;
  c.image_height = size.height;
  c.input_components = components;
  c.in_color_space = inSpace;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (setup) setup(c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(size.width) * components);
  while (c.next_scanline < c.image_height) {
    for (uint32_t x = 0; x < size.width; ++x)
      for (int k = 0; k < components; ++k) row[x * components + k] = sample(x, c.next_scanline, k);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + length);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

inline Bytes writeJpeg(const RgbImage& image, int quality,
                       const std::function<void(jpeg_compress_struct&)>& setup = {}) {
  return writeJpeg(
      image.size(), 3, JCS_RGB, [&](uint32_t x, uint32_t y, int c) { return image.row(y)[3 * x + c]; }, quality, setup);
}

// Every bit of every coefficient in a scan of its own: a legal progression of 2 090 scans (DC in
// eleven, then each of 63 AC coefficients of each component in eleven).
inline std::vector<jpeg_scan_info> everyBitAlone() {
  std::vector<jpeg_scan_info> scans;
  constexpr int kTopBit = 10;
  for (int al = kTopBit; al >= 0; --al) scans.push_back({3, {0, 1, 2, 0}, 0, 0, al == kTopBit ? 0 : al + 1, al});
  for (int component = 0; component < 3; ++component)
    for (int k = 1; k < 64; ++k)
      for (int al = kTopBit; al >= 0; --al)
        scans.push_back({1, {component, 0, 0, 0}, k, k, al == kTopBit ? 0 : al + 1, al});
  return scans;
}

// The markers of a JPEG in order (SOI first), stepping over entropy-coded data; empty when the
// bytes do not walk.
inline std::vector<uint8_t> markersOf(const Bytes& jpeg) {
  std::vector<uint8_t> markers;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  markers.push_back(0xD8);
  size_t i = 2;
  while (i + 1 < jpeg.size()) {
    if (jpeg[i] != 0xFF) return {};
    const uint8_t marker = jpeg[i + 1];
    markers.push_back(marker);
    if (marker == 0xD9) return markers;
    if (i + 3 >= jpeg.size()) return {};
    const size_t length = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    i += 2 + length;
    if (marker == 0xDA) {
      while (i + 1 < jpeg.size() &&
             !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
        ++i;
    }
  }
  return {};
}

inline bool contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The pixels of a JPEG at its own size, through the product decoder at scale 8/8 (nothing scaled).
inline RgbImage decodeWhole(const Bytes& jpeg) {
  const auto header = photos::parsePhotoHeader(jpeg);
  if (!header) return RgbImage();
  auto image = photos::decodeJpeg(jpeg, {header->width, header->height});
  return image ? std::move(*image) : RgbImage();
}

// ---- PNG ----------------------------------------------------------------------------------------

struct PngSpec {
  PixelSize size;
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<std::pair<std::string, std::string>> texts;  // tEXt keyword, text
  int compression = 6;
};

// `sample(x, y, channel)` gives each sample in the file's own bit depth.
inline Bytes writePng(const PngSpec& spec, const std::function<uint16_t(uint32_t x, uint32_t y, int c)>& sample) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
        sink->insert(sink->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_compression_level(png, spec.compression);
  png_set_IHDR(png, info, spec.size.width, spec.size.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_text> texts(spec.texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(spec.texts[i].first.c_str());
    texts[i].text = const_cast<char*>(spec.texts[i].second.c_str());
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t bytesPerSample = spec.bitDepth == 16 ? 2 : 1;
  const size_t stride = png_get_rowbytes(png, info);
  std::vector<uint8_t> pixels(stride * spec.size.height);
  std::vector<png_bytep> rows(spec.size.height);
  for (uint32_t y = 0; y < spec.size.height; ++y) {
    rows[y] = pixels.data() + stride * y;
    for (uint32_t x = 0; x < spec.size.width; ++x)
      for (int c = 0; c < channels; ++c) {
        const uint16_t v = sample(x, y, c);
        uint8_t* at = rows[y] + (static_cast<size_t>(x) * channels + c) * bytesPerSample;
        if (bytesPerSample == 2)
          at[0] = static_cast<uint8_t>(v >> 8), at[1] = static_cast<uint8_t>(v);
        else
          at[0] = static_cast<uint8_t>(v);
      }
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG assembled chunk by chunk (CRCs right), for files libpng would not write.
inline Bytes pngChunk(const char type[5], const Bytes& data) {
  Bytes out;
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  return out;
}

inline Bytes pngIhdr(PixelSize size, uint8_t bitDepth, uint8_t colorType, uint8_t interlace = 0) {
  Bytes data;
  put32(data, size.width);
  put32(data, size.height);
  data.insert(data.end(), {bitDepth, colorType, 0, 0, interlace});
  return data;
}

inline Bytes deflated(const Bytes& raw) {
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(length);
  compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(length);
  return out;
}

inline Bytes pngFile(const std::vector<Bytes>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace kx::test
