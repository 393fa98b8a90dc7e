// The photo re-encoder compiled to WebAssembly (portable libjpeg-turbo, no SIMD): the same bytes
// as the native build for the shared fixtures, the rotation probe's answer, and hostile files
// refused through libjpeg's and libpng's longjmp error paths (the scan cap jumps out of libjpeg's
// progress monitor), which run on Emscripten's own setjmp support here.

#include <sodium.h>

#include <cstdio>
#include <string>

#include "kernel/photos/photo_reencode.h"
#include "kernel/platform/offload_jobs.h"
#include "kernel/platform/standard_offload_jobs.h"
#include "tests/photos/reencode_fingerprint.h"

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

void expectHash(const kx::photos::Bytes& bytes, const char* expected, const std::string& what) {
  const std::string got = kx::test::sha256Hex(bytes);
  expect(got == expected, what + (got == expected ? "" : " (got " + got + ")"));
}

}  // namespace

int main() {
  using namespace kx::photos;
  if (sodium_init() < 0) return 1;
  expect(decoderAppliesOrientation(), "the probe finds that the decode path turns images");

  struct Case {
    const char* name;
    Bytes input;
    kx::test::Fingerprint expected;
  };
  const Case cases[] = {{"camera JPEG", kx::test::cameraPhoto(), kx::test::kCameraFingerprint},
                        {"transparent PNG", kx::test::transparentPhoto(), kx::test::kTransparentFingerprint}};
  for (const Case& c : cases) {
    expectHash(c.input, c.expected.input, std::string(c.name) + ": fixture bytes");
    const auto photo = reencodePhoto(c.input);
    expect(photo.has_value(), std::string(c.name) + ": re-encodes");
    if (!photo) continue;
    expectHash(photo->full, c.expected.full, std::string(c.name) + ": full image as native");
    expectHash(photo->thumb, c.expected.thumb, std::string(c.name) + ": thumbnail as native");
  }

  // Through the job the web worker runs, registered as the worker registers it.
  kx::registerStandardOffloadJobs();
  nlohmann::json input = nlohmann::json::object();
  input["bytes"] = nlohmann::json::binary(kx::test::cameraPhoto());
  const nlohmann::json out = kx::runOffloadJob(kPhotoPrepareJob, input);
  expect(out.value("outcome", "") == "ready" && out.value("fullW", 0) == 1440 && out.value("thumbH", 0) == 320,
         "the photo job prepares the camera photo upright");

  const Bytes jpeg = kx::test::writeJpeg(kx::test::imageOf({256, 192}, kx::test::scenery), 90);
  const Bytes png = kx::test::transparentPhoto();
  const Bytes cmyk = kx::test::writeJpeg(
      {32, 32}, 4, JCS_CMYK, [](uint32_t, uint32_t, int) { return uint8_t{90}; }, 90,
      [](jpeg_compress_struct& c) { jpeg_set_colorspace(&c, JCS_CMYK); });
  const auto scans = kx::test::everyBitAlone();
  const Bytes manyScans =
      kx::test::writeJpeg(kx::test::imageOf({16, 16}, kx::test::scenery), 90, [&](jpeg_compress_struct& c) {
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
      });
  const struct {
    const char* name;
    Bytes bytes;
  } hostile[] = {
      {"a JPEG with 2 090 scans", manyScans},
      {"a truncated JPEG", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 6 / 10)},
      {"a truncated PNG", Bytes(png.begin(), png.begin() + png.size() * 6 / 10)},
      {"a CMYK JPEG", cmyk},
  };
  for (const auto& h : hostile)
    expect(preparePhoto(h.bytes).outcome == PrepareOutcome::Unreadable, std::string(h.name) + " is unreadable");

  std::printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
