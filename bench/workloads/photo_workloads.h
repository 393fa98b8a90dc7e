#pragma once
// The photos the re-encoder benchmarks prepare, native and WebAssembly alike: a 12-megapixel
// camera JPEG (4000 x 3000, quality 92, stored on its side with EXIF and GPS, as phones write
// them) and a 4-megapixel PNG (2000 x 2000 RGB). Both carry sensor-like grain, so that they are
// as large as real photos (about 3 MB and 8 MB): decoding cost follows the compressed size.

#include "tests/photos/photo_test_images.h"

namespace kx::bench {

inline test::Rgb grainy(test::Noise& noise, uint32_t x, uint32_t y) {
  const test::Rgb p = test::scenery(x, y);
  const auto grain = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + (noise.next() & 15) - 8, 0, 255)); };
  return {grain(p.r), grain(p.g), grain(p.b)};
}

inline const photos::Bytes& cameraJpeg12mp() {
  static const photos::Bytes jpeg = test::withSegments(
      test::writeJpeg(test::imageOf({4000, 3000}, [noise = test::Noise{}](
                                                      uint32_t x, uint32_t y) mutable { return grainy(noise, x, y); }),
                      92),
      {test::exifSegment(6, true)});
  return jpeg;
}

inline const photos::Bytes& png4mp() {
  static const photos::Bytes png = [] {
    test::PngSpec spec;
    spec.size = {2000, 2000};
    spec.colorType = PNG_COLOR_TYPE_RGB;
    test::Noise noise;
    test::Rgb p;
    return test::writePng(spec, [&](uint32_t x, uint32_t y, int c) {
      if (c == 0) p = grainy(noise, x, y);
      return static_cast<uint16_t>(c == 0 ? p.r : c == 1 ? p.g : p.b);
    });
  }();
  return png;
}

}  // namespace kx::bench
