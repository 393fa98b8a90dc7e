// Device lists, marks and rotation statements arrive from other accounts and from storage: every
// check either answers or fails with its own text on hostile bytes, never crashes or reads out of
// bounds, and the strict list reader accepts only what the writer produces again. The three post
// checks run against a list that really verifies, so the bytes reach the bundle and pool-post
// readers and the signature checks behind them.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core_module.h"
#include "core/identity/device_list_format.h"
#include "core/identity/identity_operations.h"
#include "core/pq/hybrid_signature.h"

namespace {

using kx::core::Bytes;
using kx::core::CoreValue;
using HandlePtr = std::shared_ptr<const kx::core::Handle>;

constexpr double kNow = 1'700'000'000'000;

struct Fixture {
  kx::core::Module module{[] {
    std::map<std::string, kx::core::Operation> ops;
    kx::coreid::addIdentityOperations(ops, [](uint8_t* out, size_t n) { randombytes_buf(out, n); });
    return ops;
  }()};
  Bytes mi;
  Bytes account = Bytes(32, 0x61);
  Bytes identityKey = Bytes(33, 0x62);
  Bytes mailbox = Bytes(33, 0x63);
  HandlePtr list;

  CoreValue run(const char* op, std::vector<CoreValue> args) const { return (*module.find(op))(args); }

  Fixture() {
    const Bytes master(32, 0x42);
    mi = std::get<Bytes>(run("probe_mi_public", {master}));
    identityKey[0] = mailbox[0] = 0x05;
    kx::coreid::DeviceList d;
    d.version = 1;
    d.issuedAt = kNow - 1;
    d.sessionId = account;
    d.sessionId.insert(d.sessionId.begin(), 0x05);
    kx::coreid::ListDevice device;
    device.id = 1;
    device.active = true;
    device.identityKey = identityKey;
    device.entry = {'D', 'E', 0x01, 0x01};
    device.entry.resize(16 + 1984);
    const uint8_t edSeed[32] = {1}, mldsaSeed[32] = {2};
    kx::pq::hybridPublicKey(edSeed, mldsaSeed, device.entry.data() + 16);
    d.devices.push_back(device);
    const Bytes signedList = std::get<Bytes>(run("probe_devicelist_sign", {master, kx::coreid::encodeListBody(d)}));
    list = std::get<HandlePtr>(run("probe_devicelist_verify", {signedList, mi, Bytes{}, kNow}));
  }
};

// Every operation may fail, but only with its family's text.
void tolerate(const Fixture& f, const char* op, std::vector<CoreValue> args) {
  try {
    f.run(op, std::move(args));
  } catch (const kx::core::CoreError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture f;
  const Bytes bytes(data, data + size);

  if (size > 0) {
    if (const auto body = kx::coreid::parseListBody(data, size)) {
      if (kx::coreid::encodeListBody(*body) != bytes) std::abort();
    }
  }
  (void)kx::coreid::parseMark(bytes);

  // The input as two byte strings: a list (or statement) and a mark (or a second list).
  const size_t cut = size >= 2 ? (size_t{data[0]} << 8 | data[1]) % (size + 1) : 0;
  const Bytes a(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  const Bytes b(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
  tolerate(f, "probe_devicelist_verify", {a, f.mi, Bytes{}, kNow});
  tolerate(f, "probe_devicelist_verify_next", {a, f.mi, b, kNow});
  tolerate(f, "probe_devicelist_view_from_mark", {a, f.mi, b, kNow});
  if (std::get<bool>(f.run("probe_devicelist_is_stale", {a, f.mi, b}))) std::abort();
  if (std::get<double>(f.run("probe_devicelist_conflict", {a, b, f.mi})) != 0) std::abort();
  tolerate(f, "probe_mi_rotate_verify", {bytes, f.mi, 0.0});

  // Forged posts of the listed device: none may check.
  const Bytes sig64(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(64, size)));
  const Bytes pq(3309, size ? data[0] : 0);
  if (std::get<bool>(f.list->call("verify_bundle_set_post", {f.account, 1.0, f.mailbox, bytes, kNow, sig64, pq})) ||
      std::get<bool>(f.list->call("verify_otk_pool_post",
                                  {f.account, 1.0, f.mailbox, f.identityKey, bytes, 1.0, kNow + 1, kNow})) ||
      std::get<bool>(
          f.list->call("verify_dir_v3_post", {f.account, 1.0, Bytes(1216, 7), f.mailbox, bytes, sig64, sig64})))
    std::abort();
  return 0;
}
