#pragma once
// Photos made in the test instead of checked-in files: a JPEG of any size with an EXIF
// orientation, a GPS block and a comment, and a noisy variant that compresses badly.

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kx::test {

using PhotoBytes = std::vector<uint8_t>;

struct JpegFixture {
  int width = 64;
  int height = 48;
  int orientation = 0;  // 0: no Exif block at all
  bool gps = false;     // a GPS IFD beside the orientation, as a phone writes one
  bool comment = false;
  bool noisy = false;  // pixels that compress badly
  int quality = 90;
  // A red block in the top-left corner of the stored pixels (before any orientation).
  int markerSize = 0;
};

namespace detail {

inline void put16(PhotoBytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void put32(PhotoBytes& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}

// APP1 "Exif": a big-endian TIFF header and IFD0 with the orientation and, when asked, a
// pointer to a GPS IFD holding a latitude reference.
inline PhotoBytes exifSegment(int orientation, bool gps) {
  PhotoBytes tiff = {'M', 'M', 0, 42};
  put32(tiff, 8);
  const uint16_t entries = gps ? 2 : 1;
  put16(tiff, entries);
  put16(tiff, 274);  // orientation
  put16(tiff, 3);
  put32(tiff, 1);
  put16(tiff, static_cast<uint16_t>(orientation));
  put16(tiff, 0);
  if (gps) {
    put16(tiff, 0x8825);  // GPS IFD pointer
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, 8 + 2 + 12 * entries + 4);
  }
  put32(tiff, 0);
  if (gps) {
    put16(tiff, 1);
    put16(tiff, 1);  // GPSLatitudeRef "N"
    put16(tiff, 2);
    put32(tiff, 2);
    tiff.push_back('N');
    tiff.push_back(0);
    put16(tiff, 0);
    put32(tiff, 0);
  }
  PhotoBytes seg = {0xFF, 0xE1};
  put16(seg, static_cast<uint16_t>(2 + 6 + tiff.size()));
  for (char c : {'E', 'x', 'i', 'f', '\0', '\0'}) seg.push_back(static_cast<uint8_t>(c));
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  return seg;
}

}  // namespace detail

inline PhotoBytes makeJpeg(const JpegFixture& f) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(f.width);
  c.image_height = static_cast<JDIMENSION>(f.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, f.quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(f.width) * 3);
  uint32_t noise = 12345;
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < f.width; ++x) {
      uint8_t* px = &row[static_cast<size_t>(x) * 3];
      if (x < f.markerSize && y < f.markerSize) {
        px[0] = 230, px[1] = 20, px[2] = 20;
      } else if (f.noisy) {
        for (int k = 0; k < 3; ++k) {
          noise = noise * 1103515245u + 12345u;
          px[k] = static_cast<uint8_t>(noise >> 16);
        }
      } else {
        px[0] = static_cast<uint8_t>(40 + (x * 80) / std::max(1, f.width));
        px[1] = static_cast<uint8_t>(90 + (y * 80) / std::max(1, f.height));
        px[2] = 160;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  PhotoBytes plain(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);

  PhotoBytes out(plain.begin(), plain.begin() + 2);  // SOI
  if (f.orientation > 0) {
    const PhotoBytes exif = detail::exifSegment(f.orientation, f.gps);
    out.insert(out.end(), exif.begin(), exif.end());
  }
  if (f.comment) {
    const char* text = "taken at home";
    PhotoBytes com = {0xFF, 0xFE};
    detail::put16(com, static_cast<uint16_t>(2 + std::strlen(text)));
    com.insert(com.end(), text, text + std::strlen(text));
    out.insert(out.end(), com.begin(), com.end());
  }
  out.insert(out.end(), plain.begin() + 2, plain.end());
  return out;
}

// The size a JPEG says it has (its SOF), or {0, 0}.
inline std::pair<int, int> jpegSize(const PhotoBytes& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return {0, 0};
    const uint8_t marker = jpeg[i + 1];
    const size_t length = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    if (marker >= 0xC0 && marker <= 0xC2) {
      const int h = (jpeg[i + 5] << 8) | jpeg[i + 6];
      const int w = (jpeg[i + 7] << 8) | jpeg[i + 8];
      return {w, h};
    }
    i += 2 + length;
  }
  return {0, 0};
}

}  // namespace kx::test
