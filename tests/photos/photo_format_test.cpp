/*
 * Feeds byte streams to the photo format code and pins what it answers: the kind named from the
 * first bytes, the header fields, the cleaned copy and the EXIF orientation. The hand-built
 * streams are put together from segments or chunks with the fixture helpers, mostly as tables
 * whose rows share one loop of checks. The refusal tables run the header parser and the sanitiser
 * over the same bytes, so the two must agree on what is malformed. The last part has libjpeg and
 * libpng write files, cleans them, and decodes both versions to show that the pixels stay the
 * same.
 */
#include "kernel/photos/photo_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kernel/photos/photo_limits.h"
#include "tests/photos/photo_bytes.h"

// After <cstdio>: jpeglib.h uses FILE without including it.
#include <jpeglib.h>
#include <png.h>

namespace kx::photos {
namespace {

using namespace std::string_view_literals;
using namespace fixtures;

// ---- sniffing ----

TEST(PhotoFormatSniff, NamesEachKindByItsFirstBytes) {
  // In an ftyp box the compatible brands start at offset 16, after the size, the type, the major
  // brand and the minor version. Eleven brands fill offsets 16 to 59, so a twelfth sits at 60 and
  // a thirteenth at 64. The two lists built from this put "heic" on either side of the point where
  // the sniffer stops looking.
  const std::vector<std::string_view> eleven(11, "mp41");
  std::vector<std::string_view> brandAt60 = eleven, brandAt64 = eleven;
  brandAt60.push_back("heic");
  brandAt64.push_back("mp42");
  brandAt64.push_back("heic");
  // The box claims 40 bytes but holds 20, with "heix" at offsets 16 to 19. A prefix of 20
  // therefore keeps the brand whole, 19 cuts its last letter, and 11 cuts the major brand at
  // offsets 8 to 11.
  const Bytes truncatedBox = ftyp(40, "isom", {"heix"});
  // Box sizes below 16 leave no room for compatible brands, so those rows put "heic" right behind
  // the box to show that it is not read. Size 20 ends after one compatible brand, which hides the
  // second one in the same way.
  const struct {
    const char* name;
    Bytes bytes;
    FileKind kind;
  } cases[] = {
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xDB}, FileKind::Jpeg},
      {"two jpeg bytes", {0xFF, 0xD8}, FileKind::Unknown},
      {"png", plainPng(), FileKind::Png},
      {"seven png bytes", prefix(plainPng(), 7), FileKind::Unknown},
      {"gif87a", cat({text("GIF87a"), {1, 0}}), FileKind::Gif},
      {"gif89a", cat({text("GIF89a"), {1, 0}}), FileKind::Gif},
      {"gif88a", cat({text("GIF88a"), {1, 0}}), FileKind::Unknown},
      {"webp", cat({text("RIFF"), le32(36), text("WEBPVP8 ")}), FileKind::WebP},
      {"riff wave", cat({text("RIFF"), le32(36), text("WAVEfmt ")}), FileKind::Unknown},
      {"heic photo", ftyp(24, "heic", {"mif1", "heic"}), FileKind::Heic},
      {"heif by a compatible brand", ftyp(24, "qt  ", {"isom", "msf1"}), FileKind::Heic},
      {"avif major", ftyp(20, "avis", {"msf1"}), FileKind::Avif},
      {"avif beats heic", ftyp(32, "heic", {"mif1", "miaf", "avif"}), FileKind::Avif},
      {"box size 12 reads only the major brand", cat({ftyp(12, "isom", {}), text("heic")}), FileKind::Unknown},
      {"box size 15 reads only the major brand", cat({ftyp(15, "isom", {}), text("heic")}), FileKind::Unknown},
      {"box size 0 reads only the major brand", ftyp(0, "isom", {"heic"}), FileKind::Unknown},
      {"box size 0 still reads the major brand", ftyp(0, "heix", {}), FileKind::Heic},
      {"brand past the box size", ftyp(20, "isom", {"mp41", "heic"}), FileKind::Unknown},
      {"brand at offset 60", ftyp(100, "isom", brandAt60), FileKind::Heic},
      {"brand at offset 64", ftyp(100, "isom", brandAt64), FileKind::Unknown},
      {"box longer than the data", prefix(truncatedBox, 20), FileKind::Heic},
      {"brand cut by the data's end", prefix(truncatedBox, 19), FileKind::Unknown},
      {"mp4 video", ftyp(24, "isom", {"isom", "mp41"}), FileKind::Unknown},
      {"ftyp without a major brand", prefix(truncatedBox, 11), FileKind::Unknown},
      {"jpeg signature before an ftyp", cat({{0xFF, 0xD8, 0xFF, 0xE0}, text("ftypheic")}), FileKind::Jpeg},
      {"empty", {}, FileKind::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniffFileKind(c.bytes), c.kind) << c.name;
    // Foreign means recognised but not one of the two formats the parser reads. Unknown bytes are
    // not foreign, so a caller can tell a HEIC from plain rubbish.
    const bool foreign = c.kind != FileKind::Jpeg && c.kind != FileKind::Png && c.kind != FileKind::Unknown;
    EXPECT_EQ(isForeign(c.bytes), foreign) << c.name;
    // The coarser PhotoFormat folds GIF, WebP, HEIC and AVIF into Foreign. Deriving it from the
    // row's FileKind keeps the three sniffing functions consistent with one another for the same
    // bytes.
    const PhotoFormat format = foreign                    ? PhotoFormat::Foreign
                               : c.kind == FileKind::Jpeg ? PhotoFormat::Jpeg
                               : c.kind == FileKind::Png  ? PhotoFormat::Png
                                                          : PhotoFormat::Unknown;
    EXPECT_EQ(sniffPhoto(c.bytes), format) << c.name;
  }
}

TEST(PhotoFormatSniff, RefusesAHeicFileNamedJpeg) {
  // An iPhone photo as it arrives through a file picker: nothing but the box says what it is.
  const Bytes heic = cat({ftyp(24, "heic", {"mif1", "heic"}), be32(0x68), text("meta"), Bytes(96, 0)});
  // The second box is well formed too: 0x68 is 104, which is 4 bytes of size, 4 of type and 96 of
  // zeros. The refusal therefore comes from the kind of file and not from broken box lengths.
  EXPECT_TRUE(isForeign(heic));
  EXPECT_FALSE(parsePhotoHeader(heic));
}

// ---- JPEG ----

TEST(PhotoFormatJpeg, ReadsTheSizeAndKindFromTheFrame) {
  const auto baseline = parsePhotoHeader(plainJpeg());
  ASSERT_TRUE(baseline);
  EXPECT_EQ(baseline->format, PhotoFormat::Jpeg);
  EXPECT_EQ(baseline->width, 640u);
  EXPECT_EQ(baseline->height, 480u);
  EXPECT_EQ(baseline->components, 3);
  EXPECT_FALSE(baseline->interlaced);
  EXPECT_FALSE(baseline->hasMetadata);

  // The frame helper takes width before height, although the stream stores height first. 65535 is
  // the largest height the 16-bit field can hold. The table between the two scans makes the parser
  // go back to reading segments after scan data, instead of expecting the end of the image there.
  const auto progressive = parsePhotoHeader(jpeg({dqt(), sof(kSof2, 1, 65535, 1), dht(), scan(), dht(), scan()}));
  ASSERT_TRUE(progressive);
  EXPECT_EQ(progressive->width, 1u);
  EXPECT_EQ(progressive->height, 65535u);
  EXPECT_EQ(progressive->components, 1);
  EXPECT_TRUE(progressive->interlaced);

  // An extended sequential frame is accepted like a baseline one and does not count as interlaced.
  // Four components pass at this level, while the re-encoder turns CMYK and YCCK pictures away
  // later.
  const auto extended = parsePhotoHeader(jpeg({dqt(), sof(kSof1, 4, 3, 4), dht(), scan()}));
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->components, 4);
  EXPECT_FALSE(extended->interlaced);
}

TEST(PhotoFormatJpeg, CleansExifCommentsAndColourProfileToTheImageSegments) {
  const Bytes camera = jpeg({jfif(), exifApp1(false, 6), dqt(), com("Taken at 12 Elm Street"), sof(kSof0, 640, 480),
                             iccApp2(), dht(), scan()});
  const auto header = parsePhotoHeader(camera);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->hasMetadata);

  // The kept segments must come out in their old order and with their old bytes, since the result
  // is compared with a file built without the metadata.
  const auto clean = sanitiseJpeg(camera);
  ASSERT_TRUE(clean);
  // SOI, APP0 JFIF, DQT, SOF0, DHT, SOS with its scan data, EOI, byte for byte.
  EXPECT_EQ(*clean, plainJpeg());
  const auto again = parsePhotoHeader(*clean);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->hasMetadata);
  EXPECT_EQ(again->width, 640u);
  EXPECT_EQ(again->height, 480u);
  // Cleaning a clean file changes nothing. The comparison is between two optionals, so a refusal
  // on the second pass would fail here as well.
  EXPECT_EQ(sanitiseJpeg(*clean), clean);
  // The orientation goes out with the EXIF segment, so code that needs the turn has to read it
  // from the original bytes before cleaning.
  EXPECT_EQ(exifOrientation(*clean), 1);
}

TEST(PhotoFormatJpeg, KeepsOnlyAPlainJfifAmongTheAppSegments) {
  // The metadata flag drives both checks in the loop: what the header reports and whether the
  // sanitiser removes the segment. A JFIF header stays if it has the exact identifier, sits in
  // APP0 and names no thumbnail. The sv suffix on some strings keeps the zero bytes inside them,
  // where a plain C string would end at the first.
  const struct {
    const char* name;
    Bytes extra;
    bool metadata;
  } cases[] = {
      {"plain jfif", jfif(), false},
      {"jfif naming a thumbnail", jfif(1, 1), true},
      {"jfif with thumbnail pixels",
       segment(kApp0, cat({text("JFIF\0"sv), {1, 2, 0, 0, 1, 0, 1, 1, 1}, Bytes(3, 0x80)})), true},
      {"jfxx extension", segment(kApp0, cat({text("JFXX\0"sv), {0x10}, Bytes(8, 0)})), true},
      {"jfif identifier without its zero", segment(kApp0, cat({text("JFIFX"), {1, 2, 0}, be16(1), be16(1), {0, 0}})),
       true},
      {"jfif body in app15", segment(kApp15, cat({text("JFIF\0"sv), {1, 2, 0}, be16(1), be16(1), {0, 0}})), true},
      {"empty comment", com(""), true},
      {"xmp", segment(kApp1, text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"sv)), true},
  };
  for (const auto& c : cases) {
    const Bytes file = jpeg({c.extra, dqt(), sof(kSof0, 8, 8), dht(), scan()});
    const auto header = parsePhotoHeader(file);
    ASSERT_TRUE(header) << c.name;
    EXPECT_EQ(header->hasMetadata, c.metadata) << c.name;
    const auto clean = sanitiseJpeg(file);
    ASSERT_TRUE(clean) << c.name;
    // A segment that counts as metadata vanishes whole, and one that does not leaves the file byte
    // for byte as it was. There is no case where a segment is kept but rewritten.
    EXPECT_EQ(*clean, c.metadata ? jpeg({dqt(), sof(kSof0, 8, 8), dht(), scan()}) : file) << c.name;
  }
}

TEST(PhotoFormatJpeg, SkipsStuffedBytesRestartsAndFillBytes) {
  // Inside scan data FF 00 stands for a plain FF byte, and FF D0 to FF D7 are restart markers.
  // Neither ends the scan. The data holds both restart limits, D0 and D7, and ends on a stuffed FF
  // just before the real marker, where a careless walk would lose its place.
  const Bytes restarts =
      cat({segment(kSos, {1, 1, 0x00, 0, 63, 0}), {0x01, 0xFF, 0xD0, 0xFF, 0x00, 0xFF, 0xD7, 0x02, 0xFF, 0x00}});
  const Bytes tidy = jpeg({dqt(), dri(), sof(kSof0, 16, 16), dht(), restarts});
  // The same stream with runs of fill bytes before markers, after the scan data too.
  const Bytes padded = cat(
      {{0xFF, 0xD8, 0xFF, 0xFF}, dqt(), {0xFF}, dri(), sof(kSof0, 16, 16), dht(), restarts, {0xFF, 0xFF, 0xFF, 0xD9}});
  // Fill bytes are legal padding, so they must not show up as metadata even though the sanitiser
  // drops them.
  for (const Bytes* file : {&tidy, &padded}) {
    const auto header = parsePhotoHeader(*file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 16u);
    EXPECT_FALSE(header->hasMetadata);
  }
  // The padded file shrinks to the tidy one: the extra FF bytes before markers go, while the
  // stuffed bytes and restart markers inside the scan stay, because the decoder needs them.
  EXPECT_EQ(sanitiseJpeg(padded), tidy);
}

TEST(PhotoFormatJpeg, StopsAtTheEndOfImageAndDropsWhatFollows) {
  // A "motion photo" carries a video after the image.
  const Bytes withVideo = cat({plainJpeg(), ftyp(24, "isom", {"isom", "mp41"}), Bytes(64, 0xAB)});
  // The walk ends at the end-of-image marker, so the MP4 box and the bytes behind it cannot make
  // the file malformed. They are not copied either, which is how the hidden video leaves the
  // photo.
  const auto header = parsePhotoHeader(withVideo);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 640u);
  EXPECT_EQ(sanitiseJpeg(withVideo), plainJpeg());
}

TEST(PhotoFormatJpeg, RefusesMalformedStreams) {
  // Index 3 is the low byte of the segment length. Three components need 8 + 3 * 3 = 17, and this
  // makes it 18. The extra zero fills the longer segment so that the next marker is still where
  // the length says, leaving the component rule as the one thing broken.
  Bytes sofLengthOff = sof(kSof0, 8, 8, 3);
  sofLengthOff[3] += 1;
  sofLengthOff.insert(sofLengthOff.end(), 0);
  // Drops the two bytes of the end-of-image marker, so the scan data runs to the end of the file.
  const Bytes truncatedScan = dropLast(plainJpeg(), 2);
  // Each row breaks one rule in an otherwise ordinary stream, so a failing name points at the
  // check concerned. A zero height is refused although JPEG allows a later marker to supply it.
  // The row with a length below 8 has a five-byte body, giving a length of 7, which is too short
  // even to hold the component count.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"two frames", jpeg({dqt(), sof(kSof0, 8, 8), sof(kSof2, 8, 8), dht(), scan()})},
      {"frame without a scan", jpeg({dqt(), sof(kSof0, 8, 8), dht()})},
      {"scan before the frame", jpeg({dqt(), dht(), scan(), sof(kSof0, 8, 8), scan()})},
      {"no frame", jpeg({dqt(), dht(), scan()})},
      {"frame length not 8 + 3 per component", jpeg({dqt(), sofLengthOff, dht(), scan()})},
      {"frame length below 8", jpeg({dqt(), segment(kSof0, {8, 0, 8, 0, 8}), dht(), scan()})},
      {"frame of zero components", jpeg({dqt(), sof(kSof0, 8, 8, 0), dht(), scan()})},
      {"zero width", jpeg({dqt(), sof(kSof0, 0, 8), dht(), scan()})},
      {"zero height", jpeg({dqt(), sof(kSof0, 8, 0), dht(), scan()})},
      {"lossless frame", jpeg({dqt(), sof(kSof3, 8, 8), dht(), scan()})},
      {"arithmetic coding table", jpeg({dqt(), segment(kDac, {0x00, 0x10}), sof(kSof0, 8, 8), dht(), scan()})},
      {"restart marker outside a scan", jpeg({dqt(), {0xFF, 0xD0}, sof(kSof0, 8, 8), dht(), scan()})},
      {"second start of image", jpeg({{0xFF, 0xD8}, dqt(), sof(kSof0, 8, 8), dht(), scan()})},
      {"segment length below 2", jpeg({dqt(), {0xFF, kDqt, 0x00, 0x01}, sof(kSof0, 8, 8), dht(), scan()})},
      {"segment past the end", cat({{0xFF, 0xD8}, dqt(), {0xFF, kDht, 0x00, 0x40, 0x00, 0x01}})},
      {"length cut by the end", {0xFF, 0xD8, 0xFF, kDqt, 0x00}},
      {"bytes between segments", jpeg({dqt(), {0x00}, sof(kSof0, 8, 8), dht(), scan()})},
      {"scan data without an end of image", truncatedScan},
      {"file ending on FF in scan data", cat({truncatedScan, {0xFF}})},
      {"file ending in fill bytes", cat({{0xFF, 0xD8}, dqt(), {0xFF, 0xFF}})},
      {"start of image only", {0xFF, 0xD8}},
      {"start of image and FF", {0xFF, 0xD8, 0xFF}},
  };
  // Both functions have to refuse. If the sanitiser were looser than the parser, it could hand on
  // a file whose size nobody was able to read.
  for (const auto& c : cases) {
    EXPECT_FALSE(parsePhotoHeader(c.bytes)) << c.name;
    EXPECT_FALSE(sanitiseJpeg(c.bytes)) << c.name;
  }
  // The sanitisers do not sniff and switch: a valid file of the other format is refused as well.
  EXPECT_FALSE(sanitiseJpeg(plainPng()));
}

// ---- PNG ----

TEST(PhotoFormatPng, ReadsTheSizeAndInterlaceFromTheHeaderChunk) {
  const auto plain = parsePhotoHeader(plainPng());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->format, PhotoFormat::Png);
  EXPECT_EQ(plain->width, 300u);
  EXPECT_EQ(plain->height, 200u);
  EXPECT_FALSE(plain->interlaced);
  EXPECT_FALSE(plain->hasMetadata);

  // 0x7FFFFFFF is the largest width PNG permits, one below the 2^31 that the refusal table
  // rejects. The third argument sets the interlace byte, where 1 means Adam7. The parser reports
  // such a size without judging whether it could be decoded.
  const auto adam7 = parsePhotoHeader(png({ihdr(0x7FFFFFFF, 1, 1), idat(), iend()}));
  ASSERT_TRUE(adam7);
  EXPECT_EQ(adam7->width, 0x7FFFFFFFu);
  EXPECT_TRUE(adam7->interlaced);
}

TEST(PhotoFormatPng, KeepsTheImageChunksWithAlphaAndDropsTextAndExif) {
  const Bytes palette = pngChunk("PLTE", {0, 0, 0, 255, 255, 255});
  // Checksums are not checked, and a kept chunk keeps the one it came with.
  Bytes alpha = pngChunk("tRNS", {0, 128});
  // Flips bits in the last checksum byte. The expected output reuses this same chunk, so a
  // sanitiser that recomputed checksums, or refused wrong ones, would fail the comparison.
  alpha.back() ^= 0x5A;
  const Bytes file = png({ihdr(300, 200), pngChunk("tEXt", text("Author\0Ada"sv)), palette, alpha,
                          pngChunk("iTXt", text("Location\0\0\0\0\0Elm Street"sv)), idat(),
                          pngChunk("eXIf", exifPayload(false, {{274, 3, 1, 6}})), idat(),
                          pngChunk("tIME", {0x07, 0xE9, 1, 2, 3, 4, 5}), iend()});
  const auto header = parsePhotoHeader(file);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->hasMetadata);

  const auto clean = sanitisePng(file);
  ASSERT_TRUE(clean);
  // Transparency needs both the palette and tRNS, so both must survive. The two IDAT chunks stay
  // separate and end up next to each other once the EXIF between them is gone, as PNG requires of
  // them.
  EXPECT_EQ(*clean, png({ihdr(300, 200), palette, alpha, idat(), idat(), iend()}));
  const auto again = parsePhotoHeader(*clean);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->hasMetadata);
  EXPECT_EQ(again->width, 300u);
  EXPECT_EQ(again->height, 200u);
  EXPECT_EQ(sanitisePng(*clean), clean);
}

TEST(PhotoFormatPng, StopsAtTheEndChunkAndDropsWhatFollows) {
  // The text chunk follows IEND. It therefore does not count as metadata in the header, and the
  // sanitiser still leaves it out because it stops copying at the end chunk.
  const Bytes trailer = cat({plainPng(), pngChunk("tEXt", text("hidden")), Bytes(9, 1)});
  const auto header = parsePhotoHeader(trailer);
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->hasMetadata);
  EXPECT_EQ(sanitisePng(trailer), plainPng());
}

TEST(PhotoFormatPng, RefusesMalformedChunkStreams) {
  Bytes manglesLineEnds = plainPng();
  manglesLineEnds.erase(manglesLineEnds.begin() + 4);  // 0D 0A read as text becomes 0A
  // The signature takes the first 8 bytes. With nothing behind it there is no header chunk to
  // read, so recognising the format is not enough to pass.
  const Bytes signature = prefix(plainPng(), 8);
  // The length rows guard the arithmetic. A length of 2^32 - 4 plus the 12 bytes of length, type
  // and checksum wraps to 8 in 32 bits, which would look like a small chunk that fits. The length
  // must therefore be held against the bytes left before anything is added to it.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"header chunk not first", png({pngChunk("tEXt", text("a")), ihdr(8, 8), idat(), iend()})},
      {"second header chunk", png({ihdr(8, 8), idat(), ihdr(16, 16), iend()})},
      {"header chunk of 12 bytes", png({pngChunk("IHDR", cat({be32(8), be32(8), {8, 3, 0, 0}})), idat(), iend()})},
      {"header chunk of 14 bytes",
       png({pngChunk("IHDR", cat({be32(8), be32(8), {8, 3, 0, 0, 0, 0}})), idat(), iend()})},
      {"zero width", png({ihdr(0, 8), idat(), iend()})},
      {"zero height", png({ihdr(8, 0), idat(), iend()})},
      {"width of 2^31", png({ihdr(0x80000000, 8), idat(), iend()})},
      {"chunk length of 2^31", png({ihdr(8, 8), be32(0x80000000), text("IDAT"), Bytes(16, 0), iend()})},
      // A length that wraps a 32-bit sum back into range if it is added before it is checked.
      {"chunk length of 2^32 - 4", png({ihdr(8, 8), be32(0xFFFFFFFC), text("IDAT"), Bytes(16, 0), iend()})},
      {"chunk past the end", png({ihdr(8, 8), be32(64), text("IDAT"), Bytes(16, 0)})},
      {"checksum cut by the end", dropLast(plainPng(), 1)},
      {"no end chunk", png({ihdr(8, 8), idat()})},
      {"signature only", signature},
      {"line ends mangled", manglesLineEnds},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parsePhotoHeader(c.bytes)) << c.name;
    EXPECT_FALSE(sanitisePng(c.bytes)) << c.name;
  }
  EXPECT_FALSE(sanitisePng(plainJpeg()));
}

// ---- EXIF orientation ----

TEST(PhotoFormatExif, ReadsTheOrientationInBothByteOrders) {
  // The 36-byte segment of the rotation probe, written out.
  const Bytes probe = {0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i', 'f', 0, 0, 'M',  'M',  0x00, 0x2A, 0, 0, 0, 8,
                       0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0,   0,   0, 1, 0x00, 0x06, 0,    0,    0, 0, 0, 0};
  // XMP travels in APP1 too, under another identifier. The reader has to check the identifier and
  // pass on to the next APP1, not give up at the first one.
  const Bytes xmp = segment(kApp1, text("http://ns.adobe.com/xap/1.0/"));
  // Several rows are just EXIF segments between the start and end markers, without a frame. The
  // orientation is read by its own walk and does not depend on the header parser accepting the
  // file. An entry lists tag, type, count and value: tag 274 counts when its type is 3, a short,
  // so the entry of type 4 is passed over and the next one supplies the 7.
  const struct {
    const char* name;
    Bytes file;
    int orientation;
  } cases[] = {
      {"probe segment", jpeg({probe, dqt(), sof(kSof0, 2, 1), dht(), scan()}), 6},
      {"big-endian 6", jpeg({exifApp1(false, 6), dqt(), sof(kSof0, 8, 8), dht(), scan()}), 6},
      {"little-endian 8", jpeg({exifApp1(true, 8), dqt(), sof(kSof0, 8, 8), dht(), scan()}), 8},
      {"little-endian 3 after a jfif and xmp", jpeg({jfif(), xmp, exifApp1(true, 3), dqt(), sof(kSof0, 8, 8)}), 3},
      {"big-endian 4", jpeg({exifApp1(false, 4)}), 4},
      {"ifd further along", jpeg({segment(kApp1, exifPayload(true, {{274, 3, 1, 5}}, 20))}), 5},
      {"first exif segment decides", jpeg({exifApp1(false, 2), exifApp1(false, 7)}), 2},
      {"orientation entry after another one of tag 274",
       jpeg({segment(kApp1, exifPayload(false, {{274, 4, 1, 6}, {274, 3, 1, 7}}))}), 7},
  };
  for (const auto& c : cases) EXPECT_EQ(exifOrientation(c.file), c.orientation) << c.name;
}

TEST(PhotoFormatExif, FallsBackToUprightOnAnythingMalformed) {
  // The wrapper adds a table segment behind the EXIF, so a reader that trusts a bad offset or
  // count would still have file bytes to run into instead of stopping at the end.
  const auto inApp1 = [](const Bytes& payload) { return jpeg({segment(kApp1, payload), dqt()}); };
  const auto exif = [](bool little, std::vector<IfdEntry> entries) { return exifPayload(little, std::move(entries)); };
  // The patched indices follow from the payload layout: identifier at 0 to 5, byte order at 6 and
  // 7, magic number at 8 and 9, IFD offset at 10 to 13, entry count at 14 and 15, first entry from
  // 16. The unpatched payload is a valid orientation 6, so an answer of 1 can come just from the
  // patch.
  Bytes orderMixed = exif(false, {{274, 3, 1, 6}});
  orderMixed[7] = 'I';  // "MI"
  Bytes magic43 = exif(false, {{274, 3, 1, 6}});
  magic43[9] = 43;
  Bytes countTooLarge = exif(false, {{274, 3, 1, 6}});
  // The first entry still holds a valid 6. The promise of a second entry that does not fit is
  // enough to distrust the whole directory.
  countTooLarge[15] = 2;
  Bytes idWithoutSecondZero = exif(false, {{274, 3, 1, 6}});
  idWithoutSecondZero[5] = 'x';
  // Keeps the identifier and 6 of the 8 header bytes, which cuts the IFD offset in half. The
  // raised entry count lies behind the cut and plays no part.
  const Bytes headerOnly = prefix(countTooLarge, 6 + 6);
  Bytes ifdPastTheEnd = exif(false, {{274, 3, 1, 6}});
  ifdPastTheEnd[12] = 0x0F;  // IFD0 at 0x0F08
  // The value 0x0600 is a 6 with its bytes swapped, so a reader using the wrong byte order would
  // accept it. EXIF behind the scan is ignored because the search ends where the scan begins.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"value 0", inApp1(exif(false, {{274, 3, 1, 0}}))},
      {"value 9", inApp1(exif(true, {{274, 3, 1, 9}}))},
      {"value 0x0600", inApp1(exif(false, {{274, 3, 1, 0x0600}}))},
      {"long instead of short", inApp1(exif(false, {{274, 4, 1, 6}}))},
      {"count 2", inApp1(exif(true, {{274, 3, 2, 6}}))},
      {"other tag only", inApp1(exif(false, {{275, 3, 1, 6}}))},
      {"byte order MI", inApp1(orderMixed)},
      {"magic 43", inApp1(magic43)},
      {"ifd offset past the segment", inApp1(ifdPastTheEnd)},
      {"ifd offset inside the header", inApp1(exifPayload(false, {{274, 3, 1, 6}}, 0))},
      {"more entries than the segment holds", inApp1(countTooLarge)},
      {"identifier without its second zero", inApp1(idWithoutSecondZero)},
      {"tiff header cut short", inApp1(headerOnly)},
      {"exif in app2", jpeg({segment(kApp2, exif(false, {{274, 3, 1, 6}}))})},
      {"exif after the scan", jpeg({dqt(), sof(kSof0, 8, 8), dht(), scan(), exifApp1(false, 6)})},
      {"segment running past the end", dropLast(jpeg({exifApp1(false, 6)}), 20)},
      {"restart marker before the exif", jpeg({{0xFF, 0xD0}, exifApp1(false, 6)})},
      {"no exif", plainJpeg()},
      {"png", plainPng()},
      {"empty", {}},
  };
  // 1 is the upright orientation. The function gives it for broken input and for files without
  // EXIF alike, so callers cannot tell the two apart and need no error path.
  for (const auto& c : cases) EXPECT_EQ(exifOrientation(c.file), 1) << c.name;
}

// ---- the input limit ----

TEST(PhotoFormatLimits, ReadsFilesUpTo25MiBAndNoLarger) {
  // The scan header comes last, so whatever is appended counts as scan data. Zeros contain no FF
  // and cannot be mistaken for a marker, however long the run is.
  const Bytes head =
      cat({{0xFF, 0xD8}, exifApp1(false, 6), dqt(), sof(kSof0, 8, 8), dht(), segment(kSos, {1, 1, 0, 0, 63, 0})});
  Bytes atLimit = head;
  atLimit.resize(kInputLimit - 2, 0x00);  // one long scan of zeros
  atLimit.insert(atLimit.end(), {0xFF, 0xD9});
  ASSERT_EQ(atLimit.size(), kInputLimit);
  EXPECT_TRUE(parsePhotoHeader(atLimit));
  EXPECT_TRUE(sanitiseJpeg(atLimit));
  EXPECT_EQ(exifOrientation(atLimit), 6);

  Bytes over = atLimit;
  // The extra byte goes into the scan, which keeps the file well formed. Its size is then the sole
  // ground for refusal, and the orientation falls back to 1 even though the EXIF sits at the very
  // front.
  over.insert(over.begin() + static_cast<std::ptrdiff_t>(head.size()), 0x00);
  EXPECT_FALSE(parsePhotoHeader(over));
  EXPECT_FALSE(sanitiseJpeg(over));
  EXPECT_EQ(exifOrientation(over), 1);

  const Bytes pngHead = png({ihdr(8, 8)});
  // The 12 is what a chunk adds to its data: 4 bytes each of length, type and checksum. With a
  // 33-byte head and a 12-byte end chunk the data takes the limit less 57 bytes.
  const size_t idatData = kInputLimit - pngHead.size() - 12 - iend().size();
  Bytes pngAtLimit = cat({pngHead, pngChunk("IDAT", Bytes(idatData, 0)), iend()});
  ASSERT_EQ(pngAtLimit.size(), kInputLimit);
  // The data is zeros and not a valid zlib stream. That it passes shows that parsing and cleaning
  // walk the chunks without inflating them.
  EXPECT_TRUE(parsePhotoHeader(pngAtLimit));
  EXPECT_TRUE(sanitisePng(pngAtLimit));
  const Bytes pngOver = cat({pngHead, pngChunk("IDAT", Bytes(idatData + 1, 0)), iend()});
  EXPECT_FALSE(parsePhotoHeader(pngOver));
  EXPECT_FALSE(sanitisePng(pngOver));
}

// ---- files written by the reference libraries ----

// Hand-built streams show the rules; these show that real encoder output, with its stuffed scan
// bytes and restart markers, walks and comes out of cleaning as a file the decoders still read
// to the same pixels.

Bytes noise(size_t n) {
  Bytes out(n);
  // A fixed seed gives the same bytes on each run. The unsigned product wraps at 2^32, and the
  // output comes from bits 16 to 23 because the low bits of such a generator repeat after a short
  // period.
  uint32_t state = 12345;
  for (auto& byte : out) byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
  return out;
}
// An empty part counts as found in any non-empty buffer, so callers should pass real bytes.
bool contains(const Bytes& b, const Bytes& part) {
  return std::search(b.begin(), b.end(), part.begin(), part.end()) != b.end();
}

// The manager has to stay the first member. libjpeg holds a pointer to it, and the error handler
// casts that pointer back to the whole struct to reach the jump buffer.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default handler ends the process. The
// jump lands in the function that called setjmp, so the buffer must have been filled before a
// libjpeg call can fail.
[[noreturn]] void leaveLibjpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// Everything with a destructor lives outside the jump's reach: it is made before setjmp.
Bytes libjpegPhoto(JDIMENSION width, JDIMENSION height, bool progressive, const Bytes& rgb) {
  const Bytes exif = exifPayload(false, {{274, 3, 1, 6}});
  const Bytes comment = text("Taken at 12 Elm Street");
  const Bytes icc = cat({text("ICC_PROFILE\0"sv), {1, 1}, Bytes(200, 9)});
  Bytes result;
  jpeg_compress_struct info{};
  JpegErrors errors{};
  // libjpeg allocates the output buffer with malloc and stores it here, so it is released with
  // free on both ways out of the function.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = leaveLibjpeg;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  // Asks for a restart marker after each row of blocks. With libjpeg's default chroma subsampling
  // such a row is 16 pixels high, so a baseline photo of 21 rows has two of them and one marker,
  // FF D0, in between. The test looks for exactly those bytes.
  info.restart_in_rows = 1;
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // Extra markers must be written after the start of compression and before the first scanline.
  // Their order here is the one the test later expects the decoder to report, behind libjpeg's own
  // APP0.
  jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  jpeg_write_marker(&info, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
  jpeg_write_marker(&info, JPEG_APP0 + 2, icc.data(), static_cast<unsigned>(icc.size()));
  while (info.next_scanline < height) {
    // libjpeg takes non-const row pointers but just reads from them when compressing. The buffer
    // must hold width * height * 3 bytes, because nothing here checks it.
    auto* row = const_cast<JSAMPROW>(rgb.data() + size_t{info.next_scanline} * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The final size is set by finishing the compression, and the bytes have to be copied before the
  // buffer is freed.
  result.assign(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return result;
}

// A default-made value means failure: the error path returns one with ok false. The warnings
// matter as well, because libjpeg carries on through damaged scan data and merely counts the
// trouble, so a decode can end normally and still be wrong.
struct LibjpegImage {
  bool ok = false;
  JDIMENSION width = 0, height = 0;
  long warnings = 0;
  std::vector<int> markers;  // the APPn and COM markers the decoder saw, in order
  Bytes pixels;
};

LibjpegImage libjpegDecode(const Bytes& file) {
  LibjpegImage image;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = leaveLibjpeg;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  // Markers are dropped unless saving is requested before the header is read. The limit 0xFFFF is
  // more than a segment can hold, so none is cut short.
  jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
  for (int app = 0; app < 16; ++app) jpeg_save_markers(&info, JPEG_APP0 + app, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  // The list belongs to the decompressor and is released with it, so the marker codes are copied
  // out now.
  for (auto* m = info.marker_list; m; m = m->next) image.markers.push_back(m->marker);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image.width = info.output_width;
  image.height = info.output_height;
  // Three bytes a pixel fits the RGB output chosen above. The size can be known once decompression
  // has started, which is when libjpeg settles the output dimensions.
  image.pixels.resize(size_t{info.output_width} * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.pixels.data() + size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  image.warnings = errors.mgr.num_warnings;
  jpeg_destroy_decompress(&info);
  image.ok = true;
  return image;
}

TEST(PhotoFormatWithLibraries, CleansWhatLibjpegWritesIntoAFileItDecodesAlike) {
  // Neither side is a multiple of 8, so the picture has partly filled blocks at its right and
  // bottom edges.
  constexpr JDIMENSION kWidth = 37, kHeight = 21;
  const Bytes rgb = noise(kWidth * kHeight * 3);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const Bytes photo = libjpegPhoto(kWidth, kHeight, progressive, rgb);
    ASSERT_FALSE(photo.empty());
    // Makes sure the fixture has what this test is about. Without stuffed bytes and restart
    // markers in the scan, the checks below would pass without proving much.
    ASSERT_TRUE(contains(photo, {0xFF, 0x00}));  // the scan data has stuffed bytes
    ASSERT_TRUE(contains(photo, {0xFF, 0xD0}));  // and restart markers
    const auto header = parsePhotoHeader(photo);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, kWidth);
    EXPECT_EQ(header->height, kHeight);
    EXPECT_EQ(header->components, 3);
    EXPECT_EQ(header->interlaced, progressive);
    EXPECT_TRUE(header->hasMetadata);
    EXPECT_EQ(exifOrientation(photo), 6);

    const auto clean = sanitiseJpeg(photo);
    ASSERT_TRUE(clean);
    // JPEG is lossy, so the pixels are compared between the original and the cleaned file and not
    // with the noise that went in.
    const LibjpegImage before = libjpegDecode(photo);
    const LibjpegImage after = libjpegDecode(*clean);
    ASSERT_TRUE(before.ok);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.warnings, 0);
    EXPECT_EQ(after.width, kWidth);
    EXPECT_EQ(after.height, kHeight);
    EXPECT_EQ(before.markers, (std::vector<int>{JPEG_APP0, JPEG_APP0 + 1, JPEG_COM, JPEG_APP0 + 2}));
    EXPECT_EQ(after.markers, std::vector<int>{JPEG_APP0});  // libjpeg's own JFIF header
    EXPECT_TRUE(after.pixels == before.pixels);
  }
}

Bytes libpngPhoto(png_uint_32 width, png_uint_32 height, const Bytes& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call works out how many bytes the file needs, and the second writes it. A row stride
  // of 0 means tightly packed rows. An empty result stands for failure, which the caller catches
  // through its check on the length.
  if (!png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

std::optional<Bytes> libpngPixels(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  // The output format must be set before the buffer is sized, since the size macro depends on it:
  // 19 * 7 pixels at 4 bytes make 532.
  image.format = PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
  return pixels;
}

TEST(PhotoFormatWithLibraries, CleansWhatLibpngWritesIntoAFileItDecodesAlike) {
  constexpr png_uint_32 kWidth = 19, kHeight = 7;
  const Bytes rgba = noise(kWidth * kHeight * 4);
  const Bytes written = libpngPhoto(kWidth, kHeight, rgba);
  // 33 is the 8-byte signature plus the 25-byte IHDR chunk, and 12 is the IEND chunk. The check
  // keeps the two cut points below from crossing and stops the test if writing failed.
  ASSERT_GT(written.size(), 33u + 12u);
  const auto afterIhdr = written.begin() + 33, beforeIend = written.end() - 12;
  const Bytes photo =
      cat({Bytes(written.begin(), afterIhdr), pngChunk("tEXt", text("Author\0Ada"sv)), Bytes(afterIhdr, beforeIend),
           pngChunk("eXIf", exifPayload(true, {{274, 3, 1, 8}})), Bytes(beforeIend, written.end())});
  // PNG is lossless, so the decoded pixels must equal the input itself. Checking it before
  // cleaning shows that the two added chunks did not spoil the file.
  ASSERT_EQ(libpngPixels(photo), rgba);

  const auto header = parsePhotoHeader(photo);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, kWidth);
  EXPECT_EQ(header->height, kHeight);
  EXPECT_TRUE(header->hasMetadata);
  const auto clean = sanitisePng(photo);
  ASSERT_TRUE(clean);
  // The raw search covers the chunk names and their contents, so it would also find leftovers that
  // the header parser does not report.
  EXPECT_FALSE(contains(*clean, text("Author")));
  EXPECT_FALSE(contains(*clean, text("eXIf")));
  EXPECT_EQ(libpngPixels(*clean), rgba);
}

}  // namespace
}  // namespace kx::photos
