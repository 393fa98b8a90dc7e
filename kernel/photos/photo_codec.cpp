#include "kernel/photos/photo_codec.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h, which it extends.
#include <jerror.h>
#include <png.h>

#include "kernel/photos/photo_limits.h"

// libjpeg and libpng report fatal errors by longjmp back into the function that called setjmp.
// Each such function below keeps every C++ object it needs in a context struct owned by its
// caller, and creates no object with a destructor after its setjmp, so a jump skips nothing that
// needed cleaning up; the context's destructor frees the library state on every path.

namespace kx::photos {

namespace {

// libjpeg's memory manager counts what it allocates; the largest single need is the whole-image
// coefficient buffer of a progressive file: 6 bytes per pixel without chroma subsampling, 300 MB
// at the source pixel limit. Beyond this the decode fails instead of growing further.
constexpr long kJpegMemoryLimit = 320L * 1024 * 1024;
// Real encoders write about a dozen scans; a file can legally carry thousands of near-empty ones,
// each a full pass over the coefficients.
constexpr int kJpegScanLimit = 500;
// Corrupt-data warnings tolerated (a stray byte between markers is common in camera files).
constexpr int kJpegWarningLimit = 16;
// Each side of a PNG: a JPEG cannot be wider either, and it bounds every row buffer libpng and
// we allocate to half a megabyte.
constexpr uint32_t kPngSideLimit = 65535;
// Ancillary chunks are gone after sanitising; this bounds the few libpng still buffers.
constexpr png_alloc_size_t kPngChunkMemoryLimit = 1024 * 1024;
constexpr png_uint_32 kPngChunkCacheLimit = 16;

void wipeBytes(Bytes& bytes) noexcept {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

// ---- the box filter -----------------------------------------------------------------------------

// Area-average downscaling fed one source row at a time, so a decoder never holds more than a row
// of the full-size image. In units where a source pixel is `target` wide and a target pixel
// `source` wide, both grids tile the same span and every overlap is a whole number: each target
// pixel is the exact weighted mean of the source pixels under it, computed in integers.
class BoxScaler {
 public:
  BoxScaler(PixelSize source, PixelSize target) : source_(source), target_(target), out_(target) {
    const uint64_t sw = source.width, tw = target.width;
    spans_.resize(tw + 1);
    for (uint64_t x = 0; x < tw; ++x) {
      const uint64_t lo = x * sw, hi = lo + sw;
      spans_[x] = {static_cast<uint32_t>(lo / tw), static_cast<uint32_t>(weights_.size())};
      for (uint64_t i = lo / tw; i * tw < hi; ++i)
        weights_.push_back(static_cast<uint32_t>(std::min(hi, (i + 1) * tw) - std::max(lo, i * tw)));
    }
    spans_[tw] = {0, static_cast<uint32_t>(weights_.size())};
    rowSums_.resize(static_cast<size_t>(tw) * 3);
    sums_.resize(static_cast<size_t>(tw) * 3);
    total_ = static_cast<uint64_t>(source.width) * source.height;
    inverse_ = 1.0 / static_cast<double>(total_);
  }
  // The sums are the photo too, a row of it averaged.
  ~BoxScaler() {
    if (!rowSums_.empty()) sodium_memzero(rowSums_.data(), rowSums_.size() * sizeof rowSums_[0]);
    if (!sums_.empty()) sodium_memzero(sums_.data(), sums_.size() * sizeof sums_[0]);
  }
  BoxScaler(const BoxScaler&) = delete;
  BoxScaler& operator=(const BoxScaler&) = delete;

  void addRow(const uint8_t* rgb) {
    if (done()) return;
    if (source_ == target_) {
      std::memcpy(out_.row(targetRow_++), rgb, static_cast<size_t>(source_.width) * 3);
      ++sourceRow_;
      return;
    }
    sumRow(rgb);
    // Source row j spans [j*th, (j+1)*th), target row y spans [y*sh, (y+1)*sh); a source row is
    // never taller than a target row, so it reaches into at most one more.
    const uint64_t th = target_.height, sh = source_.height;
    const uint64_t lo = sourceRow_ * th, hi = lo + th, end = (targetRow_ + 1) * sh;
    if (hi <= end) {
      accumulate(static_cast<uint32_t>(th));
      if (hi == end) emitRow();
    } else {
      accumulate(static_cast<uint32_t>(end - lo));
      emitRow();
      accumulate(static_cast<uint32_t>(hi - end));
    }
    ++sourceRow_;
  }

  bool done() const { return targetRow_ == target_.height; }
  RgbImage take() { return std::move(out_); }

 private:
  struct Span {
    uint32_t first;   // the first source column under the target pixel
    uint32_t weight;  // index of its first weight
  };

  // The loops below work through local pointers: stores through them could otherwise alias the
  // vectors' own fields, and the compiler would reload those on every sample.
  void sumRow(const uint8_t* rgb) {
    const Span* span = spans_.data();
    const uint32_t* weights = weights_.data();
    uint32_t* sums = rowSums_.data();
    for (uint32_t x = 0; x < target_.width; ++x, ++span, sums += 3) {
      // At most 255 x the source width (under 2^24): 32 bits hold it.
      uint32_t r = 0, g = 0, b = 0;
      const uint8_t* p = rgb + static_cast<size_t>(span->first) * 3;
      for (uint32_t k = span->weight; k < span[1].weight; ++k, p += 3) {
        r += weights[k] * p[0];
        g += weights[k] * p[1];
        b += weights[k] * p[2];
      }
      sums[0] = r, sums[1] = g, sums[2] = b;
    }
  }

  void accumulate(uint32_t weight) {
    const uint32_t* row = rowSums_.data();
    uint64_t* sums = sums_.data();
    const size_t n = sums_.size();
    for (size_t k = 0; k < n; ++k) sums[k] += static_cast<uint64_t>(weight) * row[k];
  }

  // Rounded division by the area: a floating-point estimate (exact inputs below 2^53, the same
  // IEEE operations on both builds) corrected to the exact integer quotient. Signed conversions:
  // one instruction each, where unsigned 64-bit ones take a sequence.
  void emitRow() {
    uint8_t* out = out_.row(targetRow_++);
    const int64_t total = static_cast<int64_t>(total_), half = total / 2;
    const double inverse = inverse_;
    uint64_t* sums = sums_.data();
    const size_t n = sums_.size();
    for (size_t k = 0; k < n; ++k) {
      const int64_t v = static_cast<int64_t>(sums[k]) + half;
      int64_t q = static_cast<int64_t>(static_cast<double>(v) * inverse);
      if (q * total > v)
        --q;
      else if ((q + 1) * total <= v)
        ++q;
      out[k] = static_cast<uint8_t>(q < 255 ? q : 255);
      sums[k] = 0;
    }
  }

  PixelSize source_, target_;
  std::vector<Span> spans_;
  std::vector<uint32_t> weights_;
  std::vector<uint32_t> rowSums_;
  std::vector<uint64_t> sums_;
  uint64_t total_ = 1;
  double inverse_ = 1;
  uint64_t sourceRow_ = 0, targetRow_ = 0;
  RgbImage out_;
};

// ---- libjpeg glue -------------------------------------------------------------------------------

// `pub` first: libjpeg hands back a pointer to it.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int warnings;
};

[[noreturn]] void jumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void silence(j_common_ptr) {}

// Trace messages (level > 0) are dropped; warnings (-1) are counted. A premature end of file is
// fatal: libjpeg would draw the rest of the image grey.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF || ++errors->warnings > kJpegWarningLimit) jumpOut(cinfo);
}

// Called between rows and between scans while a multi-scan file is absorbed.
void watchScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegScanLimit)
    jumpOut(cinfo);
}

void installErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jumpOut;
  errors.pub.output_message = silence;
  errors.pub.emit_message = onJpegMessage;
  errors.warnings = 0;
}

struct JpegDecode {
  JpegErrors errors{};
  jpeg_progress_mgr progress{};
  jpeg_decompress_struct cinfo{};
  Bytes row;
  std::optional<BoxScaler> scaler;

  JpegDecode() {
    installErrors(errors);
    cinfo.err = &errors.pub;
    progress.progress_monitor = watchScans;
  }
  ~JpegDecode() {
    jpeg_destroy_decompress(&cinfo);
    wipeBytes(row);
  }
};

bool runJpegDecode(JpegDecode& d, ByteView jpeg, PixelSize target) {
  j_decompress_ptr cinfo = &d.cinfo;
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const PixelSize stored{cinfo->image_width, cinfo->image_height};
  if (stored.pixels() > kSourcePixelLimit || target.width < 1 || target.height < 1 || target.width > stored.width ||
      target.height > stored.height)
    return false;
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) return false;
  cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
  cinfo->out_color_space = JCS_RGB;
  // The exact integer paths, so that the SIMD build and the portable one agree byte for byte.
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->do_fancy_upsampling = TRUE;
  cinfo->progress = &d.progress;
  cinfo->scale_denom = 8;
  for (unsigned m = 1; m <= 8; ++m) {
    cinfo->scale_num = m;
    jpeg_calc_output_dimensions(cinfo);
    if (cinfo->output_width >= target.width && cinfo->output_height >= target.height) break;
  }
  if (!jpeg_start_decompress(cinfo) || cinfo->output_components != 3) return false;
  d.row.resize(static_cast<size_t>(cinfo->output_width) * 3);
  d.scaler.emplace(PixelSize{cinfo->output_width, cinfo->output_height}, target);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = d.row.data();
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
    d.scaler->addRow(d.row.data());
  }
  // Whatever follows the last row (the rest of the file up to EOI) is not read: jpeg_destroy
  // aborts the decompression.
  return d.scaler->done();
}

struct JpegEncode {
  JpegErrors errors{};
  jpeg_compress_struct cinfo{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;

  JpegEncode() {
    installErrors(errors);
    cinfo.err = &errors.pub;
  }
  ~JpegEncode() {
    jpeg_destroy_compress(&cinfo);
    // `size` is only set once the encode finished; a failed one leaves a partial image unwiped.
    if (buffer && size) sodium_memzero(buffer, size);
    std::free(buffer);
  }
};

bool runJpegEncode(JpegEncode& e, const RgbImage& image, int quality) {
  j_compress_ptr cinfo = &e.cinfo;
  if (setjmp(e.errors.jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, &e.buffer, &e.size);
  cinfo->image_width = image.width();
  cinfo->image_height = image.height();
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // The defaults are the baseline we want: YCbCr 4:2:0, JFIF APP0, standard Huffman tables.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->optimize_coding = FALSE;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<uint8_t*>(image.row(cinfo->next_scanline));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// ---- libpng glue --------------------------------------------------------------------------------

struct PngInput {
  ByteView bytes;
  size_t offset = 0;
};

void readPngBytes(png_structp png, png_bytep out, size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->bytes.size() - input->offset) png_error(png, "truncated");
  std::memcpy(out, input->bytes.data() + input->offset, count);
  input->offset += count;
}

[[noreturn]] void failPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignorePngWarning(png_structp, png_const_charp) {}

struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngInput input;
  Bytes row;    // RGBA
  Bytes image;  // RGBA, interlaced files only
  std::vector<png_bytep> rows;
  Bytes rgb;
  std::optional<BoxScaler> scaler;

  explicit PngDecode(ByteView bytes) : input{bytes} {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, ignorePngWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngDecode() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    wipeBytes(row);
    wipeBytes(image);
    wipeBytes(rgb);
  }
};

// Straight alpha over opaque white, rounded.
void compositeOnWhite(const uint8_t* rgba, uint8_t* rgb, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
    const uint32_t alpha = rgba[3];
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>((rgba[k] * alpha + 255 * (255 - alpha) + 127) / 255);
  }
}

bool runPngDecode(PngDecode& d, PixelSize target) {
  png_structp png = d.png;
  png_infop info = d.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kPngSideLimit, kPngSideLimit);
  png_set_chunk_malloc_max(png, kPngChunkMemoryLimit);
  png_set_chunk_cache_max(png, kPngChunkCacheLimit);
  png_set_read_fn(png, &d.input, readPngBytes);
  png_read_info(png, info);
  const PixelSize stored{png_get_image_width(png, info), png_get_image_height(png, info)};
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (stored.pixels() > kSourcePixelLimit || (interlaced && stored.pixels() > kFallbackPixelLimit)) return false;
  if (target.width < 1 || target.height < 1 || target.width > stored.width || target.height > stored.height)
    return false;
  const int colorType = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != static_cast<size_t>(stored.width) * 4)
    return false;
  d.rgb.resize(static_cast<size_t>(stored.width) * 3);
  d.scaler.emplace(stored, target);
  if (!interlaced) {
    d.row.resize(static_cast<size_t>(stored.width) * 4);
    for (uint32_t y = 0; y < stored.height; ++y) {
      png_read_row(png, d.row.data(), nullptr);
      compositeOnWhite(d.row.data(), d.rgb.data(), stored.width);
      d.scaler->addRow(d.rgb.data());
    }
  } else {
    const size_t stride = static_cast<size_t>(stored.width) * 4;
    d.image.resize(stride * stored.height);
    d.rows.resize(stored.height);
    for (uint32_t y = 0; y < stored.height; ++y) d.rows[y] = d.image.data() + stride * y;
    png_read_image(png, d.rows.data());
    for (uint32_t y = 0; y < stored.height; ++y) {
      compositeOnWhite(d.rows[y], d.rgb.data(), stored.width);
      d.scaler->addRow(d.rgb.data());
    }
  }
  // png_read_end is never called: it would inflate whatever IDAT data follows the last row, which
  // is where a decompression bomb keeps its gigabytes.
  return d.scaler->done();
}

}  // namespace

// ---- pixels -------------------------------------------------------------------------------------

PixelSize fitLongEdge(PixelSize size, uint32_t longEdge) {
  if (size.width <= longEdge && size.height <= longEdge) return size;
  const uint64_t longest = std::max(size.width, size.height);
  // round(side * longEdge / longest), halves up, as the page's Math.round does.
  const auto scale = [&](uint32_t side) {
    const uint64_t rounded = (2 * static_cast<uint64_t>(side) * longEdge + longest) / (2 * longest);
    return static_cast<uint32_t>(std::max<uint64_t>(1, rounded));
  };
  return {scale(size.width), scale(size.height)};
}

RgbImage::RgbImage(PixelSize size) : size_(size), pixels_(static_cast<size_t>(size.pixels()) * 3) {}

RgbImage::~RgbImage() { wipe(); }

RgbImage::RgbImage(RgbImage&& other) noexcept
    : size_(std::exchange(other.size_, PixelSize{})), pixels_(std::move(other.pixels_)) {
  other.pixels_.clear();
}

RgbImage& RgbImage::operator=(RgbImage&& other) noexcept {
  if (this != &other) {
    wipe();
    size_ = std::exchange(other.size_, PixelSize{});
    pixels_ = std::move(other.pixels_);
    other.pixels_.clear();
  }
  return *this;
}

void RgbImage::wipe() noexcept { wipeBytes(pixels_); }

std::optional<RgbImage> downscale(const RgbImage& source, PixelSize target) {
  const PixelSize from = source.size();
  if (target.width < 1 || target.height < 1 || target.width > from.width || target.height > from.height)
    return std::nullopt;
  BoxScaler scaler(from, target);
  for (uint32_t y = 0; y < from.height; ++y) scaler.addRow(source.row(y));
  return scaler.take();
}

RgbImage orient(const RgbImage& image, int orientation) {
  if (orientation < 2 || orientation > 8) orientation = 1;
  const uint32_t w = image.width(), h = image.height();
  RgbImage out(uprightSize(image.size(), orientation));
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* from = image.row(y);
    for (uint32_t x = 0; x < w; ++x, from += 3) {
      // Where the pixel at (x, y) lands: the affine transforms of the table, applied to pixel
      // centres (so W - x becomes W - 1 - x).
      uint32_t tx = x, ty = y;
      switch (orientation) {
        case 2:
          tx = w - 1 - x;
          break;
        case 3:
          tx = w - 1 - x, ty = h - 1 - y;
          break;
        case 4:
          ty = h - 1 - y;
          break;
        case 5:
          tx = y, ty = x;
          break;
        case 6:
          tx = h - 1 - y, ty = x;
          break;
        case 7:
          tx = h - 1 - y, ty = w - 1 - x;
          break;
        case 8:
          tx = y, ty = w - 1 - x;
          break;
        default:
          break;
      }
      std::memcpy(out.row(ty) + static_cast<size_t>(tx) * 3, from, 3);
    }
  }
  return out;
}

// ---- formats ------------------------------------------------------------------------------------

std::optional<RgbImage> decodeJpeg(ByteView jpeg, PixelSize target) {
  if (jpeg.empty() || jpeg.size() > kInputLimit) return std::nullopt;
  JpegDecode d;
  if (!runJpegDecode(d, jpeg, target)) return std::nullopt;
  return d.scaler->take();
}

std::optional<RgbImage> decodePng(ByteView png, PixelSize target) {
  if (png.empty() || png.size() > kInputLimit) return std::nullopt;
  PngDecode d(png);
  if (!d.png || !d.info || !runPngDecode(d, target)) return std::nullopt;
  return d.scaler->take();
}

std::optional<Bytes> encodeJpeg(const RgbImage& image, double quality) {
  if (image.width() < 1 || image.height() < 1 || image.width() > JPEG_MAX_DIMENSION ||
      image.height() > JPEG_MAX_DIMENSION || !(quality > 0 && quality <= 1))
    return std::nullopt;
  const int libjpegQuality = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
  JpegEncode e;
  if (!runJpegEncode(e, image, libjpegQuality)) return std::nullopt;
  return Bytes(e.buffer, e.buffer + e.size);
}

}  // namespace kx::photos
