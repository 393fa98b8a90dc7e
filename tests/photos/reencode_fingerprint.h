#pragma once
// Photos that the native and the WebAssembly build both re-encode, and the SHA-256 of what each
// must write. The native libjpeg-turbo runs its SIMD code, the WebAssembly one the portable C;
// the decoder and encoder settings we use (integer DCT, fancy upsampling, no arithmetic, standard
// tables) are bit-exact between the two, and our scaler and compositing are integer arithmetic.
// If a library update or a setting breaks that, both tests fail on the same constants.

#include <sodium.h>

#include <string>

#include "tests/photos/photo_test_images.h"

namespace kx::test {

inline constexpr Rgb kMarkerRed{230, 20, 20};
inline constexpr uint32_t kCameraMarker = 240;

// A 4000 x 3000 camera photo stored on its side (EXIF orientation 6) with a GPS block and a
// comment, and a red block in the stored top-left corner: DCT-scaled decoding at 1/2, the box
// filter, the quarter turn and both encodes all take part.
inline Bytes cameraPhoto() {
  const RgbImage image = imageOf({4000, 3000}, [](uint32_t x, uint32_t y) {
    if (x < kCameraMarker && y < kCameraMarker) return kMarkerRed;
    return Rgb{static_cast<uint8_t>(60 + x / 25), static_cast<uint8_t>(70 + y / 20),
               static_cast<uint8_t>(((x / 250) + (y / 250)) % 2 ? 200 : 120)};
  });
  return withSegments(writeJpeg(image, 92), {exifSegment(6, true), commentSegment("at the lake, with Ana")});
}

// A 500 x 300 PNG with an alpha ramp over a pattern and a text chunk: libpng's expansion, the
// compositing onto white and the box filter.
inline Bytes transparentPhoto() {
  PngSpec spec;
  spec.size = {500, 300};
  spec.texts = {{"Comment", "kitchen window"}};
  return writePng(spec, [](uint32_t x, uint32_t y, int c) -> uint16_t {
    if (c == 3) return static_cast<uint16_t>((x * 255) / 499);
    const uint32_t v[3] = {(x * 3 + y) % 256, (y * 2) % 256, ((x / 20 + y / 20) % 2) * 200};
    return static_cast<uint16_t>(v[c]);
  });
}

inline std::string sha256Hex(const Bytes& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : digest) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

struct Fingerprint {
  const char* input;
  const char* full;
  const char* thumb;
};

// What reencodePhoto with the default options writes for each photo (and the photo itself, so
// that a drift in the fixture's own encoding is told apart from one in the re-encoder).
inline constexpr Fingerprint kCameraFingerprint{"aca789dd424baf6820e8b761dd4f7fa8679d959145780b297e0cbcd3c4547c12",
                                                "c9c77b2d40bf9930fa9b0dcc85a26c6d7a3bc220b0994a0401cc08647d0ec8a5",
                                                "e02f5eb91efef9c7da3d23089e5e58c5f7d87cffc14f9efee9fba63b23d5dd92"};
inline constexpr Fingerprint kTransparentFingerprint{
    "2d48e73100be8798d953e616a4ec2e83cba7b60d0c3087eccdfeaf7f77a8f323",
    "716251001827189c20469168cf34b6a0c469cd3050bb47470cea693b9c964f26",
    "808fecafe9f7cb1b7c73c203b1255a9b9ce7594ac69a765c3651e9a779b19f7e"};

}  // namespace kx::test
