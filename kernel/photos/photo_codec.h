#pragma once
// Pixels in and out of the two formats we accept: libjpeg-turbo and libpng behind functions that
// never exit, never throw through the C libraries, and refuse a file before it can make them
// allocate more than a photo needs. Also the area-average downscaler and the EXIF orientation
// transforms the re-encoder draws with.
//
// Every decoded pixel is the user's photo (or a stranger's): an RgbImage wipes its pixels when it
// goes, and so do the decoders' row buffers.

#include <cstdint>
#include <optional>

#include "kernel/photos/photo_format.h"

namespace kx::photos {

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t pixels() const { return static_cast<uint64_t>(width) * height; }
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

inline PixelSize swapped(PixelSize size) { return {size.height, size.width}; }
// The size an image of `stored` pixels has once drawn upright: orientations 5 to 8 turn it.
inline PixelSize uprightSize(PixelSize stored, int orientation) {
  return orientation >= 5 && orientation <= 8 ? swapped(stored) : stored;
}

// The scaling rule: unchanged when both sides are at most `longEdge`, else both multiplied by
// longEdge / max(w, h), rounded, and at least 1. Never larger than `size`.
PixelSize fitLongEdge(PixelSize size, uint32_t longEdge);

// 8-bit RGB, rows packed. Move-only; the pixels are wiped when the image is dropped or replaced.
class RgbImage {
 public:
  RgbImage() = default;
  explicit RgbImage(PixelSize size);  // black
  ~RgbImage();
  RgbImage(RgbImage&& other) noexcept;
  RgbImage& operator=(RgbImage&& other) noexcept;
  RgbImage(const RgbImage&) = delete;
  RgbImage& operator=(const RgbImage&) = delete;

  PixelSize size() const { return size_; }
  uint32_t width() const { return size_.width; }
  uint32_t height() const { return size_.height; }
  uint8_t* row(uint32_t y) { return pixels_.data() + static_cast<size_t>(y) * size_.width * 3; }
  const uint8_t* row(uint32_t y) const { return pixels_.data() + static_cast<size_t>(y) * size_.width * 3; }
  const Bytes& pixels() const { return pixels_; }

 private:
  void wipe() noexcept;

  PixelSize size_;
  Bytes pixels_;
};

// Area-average (box) downscale: every target pixel is the exact mean of the source area it
// covers, in integers, so both builds compute the same bytes. `target` must be within the
// source's size (nullopt otherwise); the same size copies.
std::optional<RgbImage> downscale(const RgbImage& source, PixelSize target);

// The EXIF orientation transforms (1 to 8; anything else is 1): 2 mirrors, 3 turns half a turn,
// 4 flips, 5 transposes, 6 turns a quarter clockwise, 7 transverses, 8 turns a quarter
// counter-clockwise. Sizes swap for 5 to 8.
RgbImage orient(const RgbImage& image, int orientation);

// JPEG decoding into exactly `target` (in the stored orientation, at most the stored size): the
// decoder's own DCT scaling brings the image to the smallest size M/8 that still covers the
// target, the box filter does the rest, row by row. Nullopt for anything libjpeg refuses or
// warns about too often, a truncated file, more scans than a real encoder writes, CMYK and YCCK
// (refused, not converted: their colours depend on an Adobe marker convention we would have to
// guess), and a decode that would need more memory than the limit.
std::optional<RgbImage> decodeJpeg(ByteView jpeg, PixelSize target);

// PNG decoding into exactly `target` (at most the stored size). Palette, grey and tRNS are
// expanded, 16-bit samples scaled to 8, and alpha composited onto opaque white. The caller hands
// over a sanitised PNG (only image chunks). Non-interlaced files are read and downscaled row by
// row, so their full bitmap never exists; interlaced ones need the whole image before the first
// row is final and are refused above the fallback pixel limit.
std::optional<RgbImage> decodePng(ByteView png, PixelSize target);

// A baseline JPEG as libjpeg writes it by default: JFIF APP0, 4:2:0, the integer DCT, standard
// Huffman tables. Quality in (0, 1] maps to libjpeg's 1 to 100.
std::optional<Bytes> encodeJpeg(const RgbImage& image, double quality);

}  // namespace kx::photos
