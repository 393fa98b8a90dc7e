/*
 * Runs photos through the re-encoder and checks what comes out: size, upright corners, colours,
 * absence of metadata, and the outcome for files that cannot be used. reencodePhoto makes one pass
 * with the given options and rotation path. preparePhoto holds the results to the byte limits,
 * falls back to smaller images when they are over, and names an outcome, which the offload job
 * passes on as JSON. Outputs are decoded again and sampled with a tolerance, because JPEG does not
 * give pixels back exactly; the last test demands identical bytes through hashes instead.
 */
#include "kernel/photos/photo_reencode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel/photos/photo_book.h"
#include "kernel/photos/photo_codec.h"
#include "kernel/photos/photo_limits.h"
#include "kernel/platform/offload_jobs.h"
#include "kernel/platform/standard_offload_jobs.h"
#include "tests/photos/photo_test_images.h"
#include "tests/photos/reencode_fingerprint.h"

namespace kx::photos {
namespace {

using test::Rgb;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{20, 40, 220};
// JPEG at these qualities moves a flat colour by a few steps per channel; a wrong pixel is off by
// hundreds.
constexpr int kClose = 40;

std::string nameOf(RotationPath path) { return path == RotationPath::Decoder ? "decoder" : "manual"; }

// A JPEG output must parse as a metadata-free baseline JPEG of exactly the size it is said to have,
// and hold nothing but the image markers.
void expectCleanJpeg(const Bytes& jpeg, uint32_t width, uint32_t height, const std::string& what) {
  // Takes the size from the encoded bytes, so it catches a result whose stated width and height
  // differ from those in its own file.
  const auto header = parsePhotoHeader(jpeg);
  ASSERT_TRUE(header) << what;
  EXPECT_EQ(header->format, PhotoFormat::Jpeg) << what;
  EXPECT_EQ(header->width, width) << what;
  EXPECT_EQ(header->height, height) << what;
  EXPECT_FALSE(header->hasMetadata) << what;
  const auto markers = test::markersOf(jpeg);
  // The set must match exactly, so a missing kind fails as much as an extra one. In order it holds
  // start of image, APP0, quantisation tables, baseline frame, Huffman tables, scan and end of
  // image. The count below adds that there is a single scan.
  const std::set<uint8_t> kinds(markers.begin(), markers.end());
  EXPECT_EQ(kinds, (std::set<uint8_t>{0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xDA, 0xD9})) << what;
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDA), 1) << what;
  // The explicit length of 5 keeps the zero that ends the identifier. Without it the string would
  // stop after the four letters.
  EXPECT_TRUE(test::contains(jpeg, std::string("JFIF\0", 5))) << what;
}

Rgb at(const RgbImage& image, uint32_t x, uint32_t y) { return test::pixelAt(image, x, y); }

TEST(PhotoReencode, TurnsAQuarterTurnedCameraPhotoUprightAndDropsItsMetadata) {
  const Bytes camera = test::cameraPhoto();
  ASSERT_TRUE(test::contains(camera, "Exif"));
  // Both rotation paths are forced in turn and held to the same sizes and corners, so neither can
  // drift while the other is the one in use.
  for (const RotationPath path : {RotationPath::Decoder, RotationPath::Manual}) {
    const auto photo = reencodePhoto(camera, {}, path);
    ASSERT_TRUE(photo) << nameOf(path);
    // The camera stores 4000 x 3000. Orientation 6 makes that 3000 x 4000 upright, and fitting the
    // long edge to 1920 gives 1440 x 1920. The thumbnail follows the same rule with 320.
    EXPECT_EQ(photo->fullW, 1440u);
    EXPECT_EQ(photo->fullH, 1920u);
    EXPECT_EQ(photo->thumbW, 240u);
    EXPECT_EQ(photo->thumbH, 320u);
    expectCleanJpeg(photo->full, 1440, 1920, "full, " + nameOf(path));
    expectCleanJpeg(photo->thumb, 240, 320, "thumb, " + nameOf(path));
    for (const Bytes* out : {&photo->full, &photo->thumb}) {
      EXPECT_FALSE(test::contains(*out, "Exif"));
      EXPECT_FALSE(test::contains(*out, "lake"));
    }
    // Orientation 6 turns the stored top-left corner to the top right. The marker was 240 of 4000
    // stored pixels across 3000 upright ones, so 8 % of the output's width and 6 % of its height.
    const RgbImage full = test::decodeWhole(photo->full);
    ASSERT_EQ(full.size(), (PixelSize{1440, 1920}));
    // The marker spans about 115 pixels each way in the full image, so x from about 1325 and y up
    // to about 115. The point (1400, 40) lies well inside it. The same distances from the other
    // three corners must miss it, which rules out a mirrored or wrongly turned picture.
    EXPECT_LT(test::distance(at(full, 1400, 40), test::kMarkerRed), kClose) << nameOf(path);
    EXPECT_GT(test::distance(at(full, 40, 40), test::kMarkerRed), 150) << nameOf(path);
    EXPECT_GT(test::distance(at(full, 40, 1880), test::kMarkerRed), 150) << nameOf(path);
    EXPECT_GT(test::distance(at(full, 1400, 1880), test::kMarkerRed), 150) << nameOf(path);
    const RgbImage thumb = test::decodeWhole(photo->thumb);
    ASSERT_EQ(thumb.size(), (PixelSize{240, 320}));
    // In the thumbnail the marker is about 19 pixels wide, from x = 221 on, so the sample point
    // moves to (233, 6).
    EXPECT_LT(test::distance(at(thumb, 233, 6), test::kMarkerRed), kClose) << nameOf(path);
    EXPECT_GT(test::distance(at(thumb, 6, 6), test::kMarkerRed), 150) << nameOf(path);
  }
  // This photo fits at the first attempt. The flag for the smaller version must then stay false,
  // and both images must keep to their byte limits.
  const PreparedPhoto prepared = preparePhoto(camera);
  EXPECT_EQ(prepared.outcome, PrepareOutcome::Ready);
  EXPECT_FALSE(prepared.smaller);
  EXPECT_EQ(prepared.photo.fullW, 1440u);
  EXPECT_LE(prepared.photo.full.size(), kFullLimit);
  EXPECT_LE(prepared.photo.thumb.size(), kChunkSize);
}

TEST(PhotoReencode, DrawsATransparentPngOnWhiteAndDropsItsTextChunks) {
  test::PngSpec spec;
  spec.size = {64, 48};
  spec.texts = {{"Author", "Ana Lopez"}, {"Location", "Lisbon"}};
  // Left half fully transparent black, right half half-transparent pure red.
  const Bytes png = test::writePng(spec, [](uint32_t x, uint32_t, int c) -> uint16_t {
    // The colour under a fully transparent pixel is black here. If alpha were simply dropped, the
    // left half would come out black instead of white.
    if (x < 32) return 0;
    // The channel index runs red, green, blue, alpha, so this is full red at alpha 128.
    return c == 0 ? 255 : c == 3 ? 128 : 0;
  });
  ASSERT_TRUE(test::contains(png, "Lisbon"));
  const auto photo = reencodePhoto(png);
  ASSERT_TRUE(photo);
  expectCleanJpeg(photo->full, 64, 48, "full");
  // The picture is smaller than both long edges, so neither output is enlarged and the thumbnail
  // has the size of the full image.
  expectCleanJpeg(photo->thumb, 64, 48, "thumb");
  EXPECT_FALSE(test::contains(photo->full, "Lisbon"));
  EXPECT_FALSE(test::contains(photo->full, "Ana"));
  const RgbImage full = test::decodeWhole(photo->full);
  EXPECT_LT(test::distance(at(full, 8, 24), kWhite), kClose);
  // 128/255 red over white: (255, 127, 127).
  EXPECT_LT(test::distance(at(full, 56, 24), Rgb{255, 127, 127}), kClose);
}

// Red marks the stored top-left corner, blue the stored top-right; where each lands is the turn.
TEST(PhotoReencode, PlacesTheCornersWhereEachOrientationTurnsThem) {
  constexpr uint32_t w = 64, h = 32;
  // Two marked corners are enough to tell the eight orientations apart: red can land in four
  // places, and for each of them blue can be on either neighbouring side.
  const RgbImage stored = test::imageOf({w, h}, [](uint32_t x, uint32_t y) {
    if (y < 16 && x < 16) return test::kMarkerRed;
    if (y < 16 && x >= w - 16) return kBlue;
    return kWhite;
  });
  // The picture is encoded once, and the loop adds a different EXIF segment to the same bytes.
  // Differences between the cases can then come from the orientation alone.
  const Bytes plain = test::writeJpeg(stored, 95);
  enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
  struct Case {
    int orientation;
    Corner red, blue;
  };
  // Orientation 6, for example, is a quarter turn clockwise: the stored top left goes to the top
  // right, and the stored top right to the bottom right.
  const Case cases[] = {
      {1, TopLeft, TopRight},   {2, TopRight, TopLeft},     {3, BottomRight, BottomLeft}, {4, BottomLeft, BottomRight},
      {5, TopLeft, BottomLeft}, {6, TopRight, BottomRight}, {7, BottomRight, TopRight},   {8, BottomLeft, TopLeft},
  };
  for (const RotationPath path : {RotationPath::Decoder, RotationPath::Manual}) {
    for (const Case& c : cases) {
      const std::string what = "orientation " + std::to_string(c.orientation) + ", " + nameOf(path);
      const auto photo = reencodePhoto(test::withSegments(plain, {test::exifSegment(c.orientation, false)}), {}, path);
      ASSERT_TRUE(photo) << what;
      // Orientations 5 to 8 swap the axes, so the 64 x 32 picture becomes 32 x 64.
      const PixelSize upright = c.orientation >= 5 ? PixelSize{h, w} : PixelSize{w, h};
      EXPECT_EQ((PixelSize{photo->fullW, photo->fullH}), upright) << what;
      const RgbImage out = test::decodeWhole(photo->full);
      ASSERT_EQ(out.size(), upright) << what;
      // Samples 4 pixels in from both edges, well inside the 16-pixel squares. The picture is too
      // small to be scaled, so the squares keep their size. For a 32 x 64 result the top right is
      // (27, 4) and the bottom right (27, 59).
      const auto corner = [&](Corner k) {
        const uint32_t x = (k == TopLeft || k == BottomLeft) ? 4 : upright.width - 5;
        const uint32_t y = (k == TopLeft || k == TopRight) ? 4 : upright.height - 5;
        return at(out, x, y);
      };
      EXPECT_LT(test::distance(corner(c.red), test::kMarkerRed), kClose) << what;
      EXPECT_LT(test::distance(corner(c.blue), kBlue), kClose) << what;
    }
  }
}

TEST(PhotoReencode, TheProbeFindsThatOurDecodePathTurnsImages) { EXPECT_TRUE(decoderAppliesOrientation()); }

TEST(PhotoReencode, ScalesToTheLongEdgeByTheRule) {
  struct Case {
    PixelSize from;
    uint32_t edge;
    PixelSize to;
  };
  // The long edge is brought down to the limit, and the short one is scaled by the same ratio and
  // rounded to the nearest pixel. A picture already within the limit is left alone and not
  // enlarged. From 5000 x 1 the short edge would be 0.384, which rounds to 0, so it is held at 1.
  // For 7 x 5 it is 1.43, giving 1.
  const Case cases[] = {
      {{4000, 3000}, 1920, {1920, 1440}},
      {{3000, 4000}, 1920, {1440, 1920}},
      {{1920, 1920}, 1920, {1920, 1920}},
      {{1921, 10}, 1920, {1920, 10}},
      {{100, 50}, 1920, {100, 50}},
      {{5000, 1}, 1920, {1920, 1}},
      {{4, 3}, 2, {2, 2}},  // 1.5 rounds up
      {{7, 5}, 2, {2, 1}},
      {{1440, 1920}, 320, {240, 320}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitLongEdge(c.from, c.edge), c.to) << c.from.width << "x" << c.from.height << " to " << c.edge;
  }
}

TEST(PhotoReencode, AveragesEachPixelOverTheAreaItCovers) {
  // Three pixels into two: each target pixel covers one and a half source pixels.
  const RgbImage row = test::imageOf({3, 1}, [](uint32_t x, uint32_t) {
    // The three uneven values make the weights visible: a scaler that picks the nearest pixel or
    // weighs neighbours equally would give other numbers.
    const uint8_t v[] = {0, 90, 255};
    return Rgb{v[x], v[x], v[x]};
  });
  const auto two = downscale(row, {2, 1});
  ASSERT_TRUE(two);
  // The first target pixel takes all of 0 and half of 90: 45 / 1.5 = 30. The second takes the
  // other half of 90 and all of 255: 300 / 1.5 = 200.
  EXPECT_EQ(two->pixels(), (Bytes{30, 30, 30, 200, 200, 200}));
  // The same numbers down a column, in red alone. This checks the vertical pass and would show
  // channels leaking into one another.
  const RgbImage column = test::imageOf({1, 3}, [](uint32_t, uint32_t y) {
    const uint8_t v[] = {0, 90, 255};
    return Rgb{v[y], 0, 0};
  });
  const auto tall = downscale(column, {1, 2});
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->pixels(), (Bytes{30, 0, 0, 200, 0, 0}));
  // A checkerboard averages to the middle grey, 127.5 rounded up.
  const RgbImage board = test::imageOf({4, 4}, [](uint32_t x, uint32_t y) {
    const uint8_t v = (x + y) % 2 ? 255 : 0;
    return Rgb{v, v, v};
  });
  const auto grey = downscale(board, {2, 2});
  ASSERT_TRUE(grey);
  // Four pixels of three channels make the 12 bytes.
  EXPECT_EQ(grey->pixels(), Bytes(12, 128));
  // One side larger than the source is enough for a refusal, even where the other would fit: this
  // function reduces and does not enlarge.
  EXPECT_FALSE(downscale(board, {5, 4}));
}

TEST(PhotoReencode, TakesOptionsOnlyWithinTheirRanges) {
  const Bytes jpeg = test::writeJpeg(test::imageOf({800, 600}, test::scenery), 90);
  const auto defaults = reencodePhoto(jpeg);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->fullW, 800u);
  // 320 is the smallest long edge taken at its word. The table below shows that 319 is not.
  const auto small = reencodePhoto(jpeg, {320, 0.85});
  ASSERT_TRUE(small);
  EXPECT_EQ((PixelSize{small->fullW, small->fullH}), (PixelSize{320, 240}));
  // Values out of range do not fail the call. They are replaced by the defaults, so the output
  // matches the default one byte for byte. At 319 the fallback is plain to see, since obeying it
  // would shrink the 800-pixel picture.
  for (const ReencodeOptions odd :
       {ReencodeOptions{319, 0.85}, ReencodeOptions{1921, 0}, ReencodeOptions{0, 1.5}, ReencodeOptions{1920, -0.2}}) {
    const auto out = reencodePhoto(jpeg, odd);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->full, defaults->full) << odd.longEdge << " " << odd.quality;
  }
  const auto lower = reencodePhoto(jpeg, {1920, 0.5});
  ASSERT_TRUE(lower);
  // The size in pixels is the same for both, so the lower quality alone accounts for the smaller
  // file.
  EXPECT_LT(lower->full.size(), defaults->full.size());
}

// Noise compresses worst; its share of the picture sets how large the re-encoded JPEG comes out.
Bytes partlyNoisy(PixelSize size, uint32_t noisyRows) {
  test::Noise noise;
  return test::writeJpeg(test::imageOf(size,
                                       [&](uint32_t x, uint32_t y) {
                                         // Rows from noisyRows down are smooth scenery. Passing
                                         // the full height makes the whole picture noise, which is
                                         // the worst case for the size limits.
                                         if (y >= noisyRows) return test::scenery(x, y);
                                         return Rgb{noise.next(), noise.next(), noise.next()};
                                       }),
                         95);
}

TEST(PhotoReencode, SendsAPhotoTooLargeAtFirstSmallerAndRefusesOneTooLargeForBoth) {
  // A fifth of it noise: about 480 kB at 1920 and 0.85, 125 kB at 1280 and 0.75.
  const Bytes some = partlyNoisy({1920, 1440}, 300);
  // A single re-encoding returns its result even when it is over the byte limit. Holding to the
  // limit and trying again is the work of preparePhoto.
  const auto first = reencodePhoto(some);
  ASSERT_TRUE(first);
  EXPECT_GT(first->full.size(), kFullLimit);
  const PreparedPhoto smaller = preparePhoto(some);
  ASSERT_EQ(smaller.outcome, PrepareOutcome::Ready);
  EXPECT_TRUE(smaller.smaller);
  // 1920 x 1440 brought to a long edge of 1280 gives 1280 x 960.
  EXPECT_EQ((PixelSize{smaller.photo.fullW, smaller.photo.fullH}), (PixelSize{1280, 960}));
  EXPECT_LE(smaller.photo.full.size(), kFullLimit);
  expectCleanJpeg(smaller.photo.full, 1280, 960, "smaller full");
  expectCleanJpeg(smaller.photo.thumb, smaller.photo.thumbW, smaller.photo.thumbH, "smaller thumb");
  // What a decode at 1280 would give in size, and no larger than the quality says.
  const auto direct = reencodePhoto(some, {kSmallerLongEdge, kSmallerQuality});
  ASSERT_TRUE(direct);
  EXPECT_EQ((PixelSize{direct->fullW, direct->fullH}), (PixelSize{1280, 960}));

  // With noise in all 1440 rows the second attempt is too large as well. There is no third, and
  // the refused photo carries no bytes that a caller might send by mistake.
  const PreparedPhoto refused = preparePhoto(partlyNoisy({1920, 1440}, 1440));
  EXPECT_EQ(refused.outcome, PrepareOutcome::TooLarge);
  EXPECT_TRUE(refused.photo.full.empty());
}

TEST(PhotoReencode, StepsANoisyThumbnailDownUntilItFitsOneChunk) {
  const Bytes noisy = partlyNoisy({320, 240}, 240);
  const auto plain = reencodePhoto(noisy);
  ASSERT_TRUE(plain);
  // Guards the fixture: if the first thumbnail already fitted, the stepping below would not be
  // exercised at all.
  ASSERT_GT(plain->thumb.size(), kChunkSize) << "the fixture no longer shows the fault";
  const PreparedPhoto prepared = preparePhoto(noisy);
  ASSERT_EQ(prepared.outcome, PrepareOutcome::Ready);
  // The flag speaks of the full image. Shrinking the thumbnail does not set it.
  EXPECT_FALSE(prepared.smaller);
  EXPECT_LE(prepared.photo.thumb.size(), kChunkSize);
  EXPECT_LE(prepared.photo.thumbW, 320u);
  // The aspect survives the smaller sizes.
  EXPECT_EQ(prepared.photo.thumbW * 3, prepared.photo.thumbH * 4);
  expectCleanJpeg(prepared.photo.thumb, prepared.photo.thumbW, prepared.photo.thumbH, "stepped thumb");
}

// Gives outcomes as words so that a failed comparison prints them instead of bare enum values. The
// switch has no default, which lets the compiler point out an enumerator added later; the question
// mark answers values outside the enum.
const char* outcomeName(PrepareOutcome outcome) {
  switch (outcome) {
    case PrepareOutcome::Ready:
      return "ready";
    case PrepareOutcome::Foreign:
      return "foreign";
    case PrepareOutcome::Unreadable:
      return "unreadable";
    case PrepareOutcome::TooLarge:
      return "too large";
  }
  return "?";
}

// Keeps the leading share of the bytes, rounded down. The share must lie between 0 and 1, or the
// range would leave the buffer.
Bytes cut(const Bytes& bytes, double share) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * share));
}

// A baseline JPEG whose SOF claims another size.
Bytes withClaimedSize(Bytes jpeg, PixelSize size) {
  // Steps from marker to marker, starting behind the two bytes of the start marker. A segment's
  // length counts its own two bytes but not the marker, hence the extra 2. The bound keeps the
  // writes up to i + 8 inside the buffer.
  for (size_t i = 2; i + 9 < jpeg.size(); i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3])) {
    if (jpeg[i + 1] != 0xC0) continue;
    // Height comes before width in the frame, both with the high byte first. A claimed width of
    // 10000 is 0x2710, so 0x27 and 0x10 are written. The scan data stays that of the small
    // picture.
    jpeg[i + 5] = static_cast<uint8_t>(size.height >> 8), jpeg[i + 6] = static_cast<uint8_t>(size.height);
    jpeg[i + 7] = static_cast<uint8_t>(size.width >> 8), jpeg[i + 8] = static_cast<uint8_t>(size.width);
    break;
  }
  return jpeg;
}

Bytes cmykJpeg(J_COLOR_SPACE stored) {
  // The pixels go in as CMYK in both cases. The callback picks how they are stored, so one helper
  // covers the plain and the YCCK form. With 48 columns x * 5 reaches 235 and still fits a byte.
  return test::writeJpeg(
      {48, 32}, 4, JCS_CMYK, [](uint32_t x, uint32_t, int c) { return static_cast<uint8_t>(c == 0 ? x * 5 : 40); }, 90,
      [stored](jpeg_compress_struct& c) { jpeg_set_colorspace(&c, stored); });
}

Bytes greyPng(PixelSize size, bool interlaced, uint16_t grey) {
  test::PngSpec spec;
  // One grey value throughout and the strongest compression let a picture of many megapixels
  // shrink to a very small file.
  spec.size = size;
  spec.colorType = PNG_COLOR_TYPE_GRAY;
  spec.interlaced = interlaced;
  spec.compression = 9;
  return test::writePng(spec, [grey](uint32_t, uint32_t, int) { return grey; });
}

// A 16 x 16 RGB PNG whose one IDAT inflates to 32 MiB: the rows, then zeros no row asks for.
Bytes pngWithBuriedBomb() {
  constexpr uint32_t kSide = 16;
  Bytes raw;
  for (uint32_t y = 0; y < kSide; ++y) {
    // Each PNG row starts with a filter byte, and 0 means unfiltered. A row is 49 bytes, so the
    // real picture ends after 784 bytes and the padding starts there.
    raw.push_back(0);
    for (uint32_t x = 0; x < kSide; ++x) raw.insert(raw.end(), {200, 100, 50});
  }
  raw.resize(raw.size() + 32 * 1024 * 1024, 0);
  return test::pngFile({test::pngChunk("IHDR", test::pngIhdr({kSide, kSide}, 8, PNG_COLOR_TYPE_RGB)),
                        test::pngChunk("IDAT", test::deflated(raw)), test::pngChunk("IEND", {})});
}

TEST(PhotoReencode, RefusesHostileFilesWithTheirOutcome) {
  const Bytes jpeg = test::writeJpeg(test::imageOf({256, 192}, test::scenery), 90);
  test::PngSpec spec;
  spec.size = {256, 192};
  const Bytes png =
      test::writePng(spec, [](uint32_t x, uint32_t y, int c) { return uint16_t((x + y + c * 40) & 255); });
  // The scan script is passed to libjpeg by pointer, so it has to outlive the encoding below.
  const auto scans = test::everyBitAlone();
  const Bytes manyScans = test::writeJpeg(test::imageOf({16, 16}, test::scenery), 90, [&](jpeg_compress_struct& c) {
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  });
  const auto scanMarkers = test::markersOf(manyScans);
  // Pins the number of scans in the file. Should the script or the encoder come to write fewer,
  // the row further down would no longer test what its name says.
  ASSERT_EQ(std::count(scanMarkers.begin(), scanMarkers.end(), 0xDA), 2090);
  // 10000 x 6000 is 60 megapixels, but the data holds a single row: 30001 bytes are one filter
  // byte and 10000 pixels of three.
  const Bytes hugePngHeader =
      test::pngFile({test::pngChunk("IHDR", test::pngIhdr({10000, 6000}, 8, PNG_COLOR_TYPE_RGB)),
                     test::pngChunk("IDAT", test::deflated(Bytes(30001, 0))), test::pngChunk("IEND", {})});
  // All 20 rows of 70001 bytes are there, and the picture has just 1.4 megapixels. What rules it
  // out is the width, since JPEG cannot store more than 65535.
  const Bytes tooWidePng =
      test::pngFile({test::pngChunk("IHDR", test::pngIhdr({70000, 20}, 8, PNG_COLOR_TYPE_GRAY)),
                     test::pngChunk("IDAT", test::deflated(Bytes(20 * 70001, 0))), test::pngChunk("IEND", {})});
  // Takes the length explicitly because the samples contain zero bytes. The HEIC literal in the
  // table is split after \x18 since the f of "ftyp" is a hexadecimal digit and would otherwise be
  // read as part of the escape.
  const auto bytesOf = [](const char* text, size_t n) { return Bytes(text, text + n); };
  struct Case {
    const char* name;
    Bytes bytes;
    PrepareOutcome outcome;
  };
  // The outcomes separate two kinds of refusal: Foreign is a recognised format that is not
  // handled, and Unreadable is everything else that fails here, from cut files to plain text and
  // empty input. The interlaced PNG has 4096 * 4097 = 16,781,312 pixels, just one row more than
  // 4096 * 4096.
  const Case cases[] = {
      {"a truncated JPEG", cut(jpeg, 0.6), PrepareOutcome::Unreadable},
      {"a JPEG cut after its header", cut(jpeg, 0.2), PrepareOutcome::Unreadable},
      {"a truncated PNG", cut(png, 0.6), PrepareOutcome::Unreadable},
      {"a 60-megapixel JPEG header", withClaimedSize(jpeg, {10000, 6000}), PrepareOutcome::Unreadable},
      {"a 60-megapixel PNG header", hugePngHeader, PrepareOutcome::Unreadable},
      {"a PNG wider than any JPEG", tooWidePng, PrepareOutcome::Unreadable},
      {"a JPEG with 2 090 scans", manyScans, PrepareOutcome::Unreadable},
      {"a CMYK JPEG", cmykJpeg(JCS_CMYK), PrepareOutcome::Unreadable},
      {"a YCCK JPEG", cmykJpeg(JCS_YCCK), PrepareOutcome::Unreadable},
      {"an interlaced PNG over 16 megapixels", greyPng({4096, 4097}, true, 128), PrepareOutcome::Unreadable},
      {"a GIF", bytesOf("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), PrepareOutcome::Foreign},
      {"a WebP", bytesOf("RIFF\x1a\x00\x00\x00WEBPVP8 ", 16), PrepareOutcome::Foreign},
      {"a HEIC named .jpg",
       bytesOf("\x00\x00\x00\x18"
               "ftypheic\x00\x00\x00\x00mif1heic",
               24),
       PrepareOutcome::Foreign},
      {"nothing", {}, PrepareOutcome::Unreadable},
      {"text", bytesOf("hello, this is not a photo", 26), PrepareOutcome::Unreadable},
  };
  for (const Case& c : cases) {
    const PreparedPhoto prepared = preparePhoto(c.bytes);
    EXPECT_STREQ(outcomeName(prepared.outcome), outcomeName(c.outcome)) << c.name;
    // A refusal must leave both images empty, so a file that fails partway cannot leave a
    // half-made photo behind.
    EXPECT_TRUE(prepared.photo.full.empty() && prepared.photo.thumb.empty()) << c.name;
  }
}

// The shapes the hostile files above exaggerate, kept within the limits, all read.
TEST(PhotoReencode, ReadsWhatTheHostileFilesOnlyExaggerate) {
  const RgbImage scene = test::imageOf({320, 240}, test::scenery);
  const Bytes progressive = test::writeJpeg(scene, 90, [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); });
  // 4000 x 4000 is 16 megapixels and not interlaced. Together with the small interlaced PNG below,
  // it shows that neither the pixel count nor interlacing is refused for its own sake.
  const Bytes bomb = greyPng({4000, 4000}, false, 0);
  ASSERT_LT(bomb.size(), 64u * 1024) << "16 megapixels in a few kilobytes";
  const Bytes buried = pngWithBuriedBomb();
  ASSERT_LT(buried.size(), 64u * 1024);
  struct Case {
    const char* name;
    Bytes bytes;
    PixelSize full;
  };
  const Case cases[] = {
      {"a progressive JPEG", progressive, {320, 240}},
      {"a greyscale JPEG",
       test::writeJpeg(
           {90, 60}, 1, JCS_GRAYSCALE, [](uint32_t x, uint32_t, int) { return uint8_t(x * 2); }, 90),
       {90, 60}},
      {"a small interlaced PNG", greyPng({300, 200}, true, 77), {300, 200}},
      {"16 megapixels of PNG zeros", bomb, {1920, 1920}},
      {"a PNG with 32 MiB of zeros after its rows", buried, {16, 16}},
  };
  for (const Case& c : cases) {
    const PreparedPhoto prepared = preparePhoto(c.bytes);
    ASSERT_STREQ(outcomeName(prepared.outcome), "ready") << c.name;
    EXPECT_EQ((PixelSize{prepared.photo.fullW, prepared.photo.fullH}), c.full) << c.name;
    // Whatever the input was, progressive, grey or interlaced, the output has to be the same plain
    // baseline form.
    expectCleanJpeg(prepared.photo.full, c.full.width, c.full.height, c.name);
  }
  // Interlacing changes the file, not the pixels.
  const auto interlaced = reencodePhoto(greyPng({300, 200}, true, 77));
  const auto plain = reencodePhoto(greyPng({300, 200}, false, 77));
  ASSERT_TRUE(interlaced && plain);
  // Both files hold the same pixels, so the encoder gets the same input and must give identical
  // bytes, not merely similar ones.
  EXPECT_EQ(interlaced->full, plain->full);
  EXPECT_LT(test::distance(at(test::decodeWhole(plain->full), 150, 100), Rgb{77, 77, 77}), 6);
}

TEST(PhotoReencode, ExpandsEveryPngColourType) {
  // Palette: opaque red, and a blue entry that tRNS makes fully transparent.
  Bytes indices;
  // The rows hold palette indices, each behind its filter byte: 0 on the left for red, 1 on the
  // right for blue.
  for (uint32_t y = 0; y < 8; ++y) {
    indices.push_back(0);
    for (uint32_t x = 0; x < 16; ++x) indices.push_back(x < 8 ? 0 : 1);
  }
  // tRNS lists one alpha per palette entry, 255 for the red and 0 for the blue. The right half
  // must turn white; blue there would mean that the transparency was ignored.
  const Bytes palette = test::pngFile({test::pngChunk("IHDR", test::pngIhdr({16, 8}, 8, PNG_COLOR_TYPE_PALETTE)),
                                       test::pngChunk("PLTE", {255, 0, 0, 0, 0, 255}), test::pngChunk("tRNS", {255, 0}),
                                       test::pngChunk("IDAT", test::deflated(indices)), test::pngChunk("IEND", {})});
  test::PngSpec deep;
  deep.size = {16, 8};
  deep.colorType = PNG_COLOR_TYPE_RGB;
  deep.bitDepth = 16;
  const Bytes sixteen = test::writePng(deep, [](uint32_t x, uint32_t, int c) -> uint16_t {
    // Blue on the left, green on the right, at the full 16-bit value, which has to come out as 255
    // after the reduction to 8 bits.
    if (x < 8) return c == 2 ? 0xFFFF : 0x0000;
    return c == 1 ? 0xFFFF : 0x0000;
  });
  test::PngSpec greyAlpha;
  greyAlpha.size = {16, 8};
  greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  const Bytes shaded = test::writePng(greyAlpha, [](uint32_t x, uint32_t, int c) -> uint16_t {
    // In this colour type channel 1 is the alpha, so the grey of 40 shows on the left and white
    // replaces it on the right.
    if (c == 1) return x < 8 ? 255 : 0;
    return 40;
  });
  struct Case {
    const char* name;
    Bytes png;
    Rgb left, right;
  };
  const Case cases[] = {
      {"palette with transparency", palette, test::kMarkerRed, kWhite},
      {"16-bit RGB", sixteen, Rgb{0, 0, 255}, Rgb{0, 255, 0}},
      {"grey with alpha", shaded, Rgb{40, 40, 40}, kWhite},
  };
  for (const Case& c : cases) {
    const auto photo = reencodePhoto(c.png);
    ASSERT_TRUE(photo) << c.name;
    const RgbImage out = test::decodeWhole(photo->full);
    ASSERT_EQ(out.size(), (PixelSize{16, 8})) << c.name;
    // The colours meet at x = 8, and JPEG lets a hard edge ripple into the pixels around it. The
    // samples keep away from the edge, and the tolerance is twice the usual one.
    EXPECT_LT(test::distance(at(out, 2, 4), c.left), kClose * 2) << c.name;
    EXPECT_LT(test::distance(at(out, 13, 4), c.right), kClose * 2) << c.name;
  }
}

TEST(PhotoReencode, AnswersThroughTheOffloadJob) {
  // Registering a second time must do no harm, so callers need not keep track of whether it has
  // been done.
  registerPhotoJobs();
  registerPhotoJobs();
  const Bytes jpeg =
      test::withSegments(test::writeJpeg(test::imageOf({600, 400}, test::scenery), 90), {test::exifSegment(8, false)});
  nlohmann::json input = nlohmann::json::object();
  input["bytes"] = nlohmann::json::binary(jpeg);
  const nlohmann::json out = runOffloadJob(kPhotoPrepareJob, input);
  // The direct call gives the expected values, so the job is shown to add nothing of its own to
  // the images.
  const PreparedPhoto direct = preparePhoto(jpeg);
  ASSERT_EQ(out["outcome"], "ready");
  EXPECT_EQ(out["smaller"], false);
  EXPECT_EQ(out["fullW"], 400);
  EXPECT_EQ(out["fullH"], 600);
  // Orientation 8 turns 600 x 400 into 400 x 600. The thumbnail is then 320 high and 400 * 320 /
  // 600 = 213.3, so 213, wide.
  EXPECT_EQ(out["thumbW"], direct.photo.thumbW);
  EXPECT_EQ(out["thumbH"], 320);
  ASSERT_TRUE(out["full"].is_binary() && out["thumb"].is_binary());
  // The JSON library's binary type is a byte vector with an added subtype. The cast leaves the
  // subtype out and compares just the bytes.
  EXPECT_TRUE(static_cast<const Bytes&>(out["full"].get_binary()) == direct.photo.full);
  EXPECT_TRUE(static_cast<const Bytes&>(out["thumb"].get_binary()) == direct.photo.thumb);

  input["bytes"] = nlohmann::json::binary(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0});
  const nlohmann::json foreign = runOffloadJob(kPhotoPrepareJob, input);
  EXPECT_EQ(foreign["outcome"], "foreign");
  // On a refusal the image keys are absent, not empty, so a reader has to look at the outcome
  // first.
  EXPECT_FALSE(foreign.contains("full"));
  // Input of the wrong shape, a string in place of bytes or an array in place of the object, is
  // answered with an outcome and does not throw.
  input["bytes"] = "not bytes";
  EXPECT_EQ(runOffloadJob(kPhotoPrepareJob, input)["outcome"], "unreadable");
  EXPECT_EQ(runOffloadJob(kPhotoPrepareJob, nlohmann::json::array())["outcome"], "unreadable");
}

TEST(PhotoReencode, TheStandardJobsIncludeThePhotoJob) {
  registerStandardOffloadJobs();
  registerStandardOffloadJobs();
  EXPECT_TRUE(hasOffloadJob(kPhotoPrepareJob));
}

TEST(PhotoReencode, NamesEachRefusalWithTheSendersText) {
  // Ties each refusal to its own message, so a caller can show the text without a table of its
  // own. Ready has no place here because it is not a refusal.
  EXPECT_STREQ(prepareOutcomeText(PrepareOutcome::Foreign), texts::kPhotoFormat);
  EXPECT_STREQ(prepareOutcomeText(PrepareOutcome::Unreadable), texts::kPhotoUnreadable);
  EXPECT_STREQ(prepareOutcomeText(PrepareOutcome::TooLarge), texts::kPhotoTooLarge);
}

// The WebAssembly test (tests/wasm/photo_reencode_test.cpp) checks the same constants.
TEST(PhotoReencode, WritesTheBytesTheWebAssemblyBuildWrites) {
  struct Case {
    const char* name;
    Bytes input;
    test::Fingerprint expected;
  };
  // The expected hashes depend on the whole chain of decoding, scaling and encoding. A change to
  // the encoder's settings or libraries that alters a single byte fails here, and new constants
  // then have to hold for both builds.
  const Case cases[] = {{"camera JPEG", test::cameraPhoto(), test::kCameraFingerprint},
                        {"transparent PNG", test::transparentPhoto(), test::kTransparentFingerprint}};
  for (const Case& c : cases) {
    const auto photo = reencodePhoto(c.input);
    ASSERT_TRUE(photo) << c.name;
    // Hashing the input as well tells two failures apart: if this line fails, the fixture has
    // changed; if just the two below fail, the re-encoder has.
    EXPECT_EQ(test::sha256Hex(c.input), c.expected.input) << c.name;
    EXPECT_EQ(test::sha256Hex(photo->full), c.expected.full) << c.name;
    EXPECT_EQ(test::sha256Hex(photo->thumb), c.expected.thumb) << c.name;
  }
}

}  // namespace
}  // namespace kx::photos
