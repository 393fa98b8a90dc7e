// A picked or received photo file, as bytes: whenever its header reads, the cleaned copy exists,
// reads as the same image without metadata and is left alone by cleaning it again; the EXIF
// orientation of anything is one of the eight.

#include <cstddef>
#include <cstdint>

#include "kernel/photos/photo_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::photos;
  const ByteView bytes(data, size);
  const int orientation = exifOrientation(bytes);
  if (orientation < 1 || orientation > 8) __builtin_trap();
  (void)isForeign(bytes);

  const auto header = parsePhotoHeader(bytes);
  if (!header) return 0;
  if (sniffPhoto(bytes) != header->format) __builtin_trap();
  if (header->format != PhotoFormat::Jpeg && header->format != PhotoFormat::Png) __builtin_trap();
  if (header->width < 1 || header->height < 1) __builtin_trap();
  const auto sanitise = header->format == PhotoFormat::Jpeg ? sanitiseJpeg : sanitisePng;
  const auto clean = sanitise(bytes);
  if (!clean) __builtin_trap();
  const auto again = parsePhotoHeader(*clean);
  if (!again || again->hasMetadata) __builtin_trap();
  if (again->format != header->format || again->width != header->width || again->height != header->height)
    __builtin_trap();
  if (again->interlaced != header->interlaced || again->components != header->components) __builtin_trap();
  if (header->format == PhotoFormat::Jpeg && exifOrientation(*clean) != 1) __builtin_trap();
  const auto twice = sanitise(*clean);
  if (!twice || *twice != *clean) __builtin_trap();
  return 0;
}
