/*
 * Imitates the device-list and MI operations with plain byte comparisons, so tests can make lists
 * for any signer without real keys. A list passes through parseFake and verifies, then comes back
 * as a handle that yields its view, version, mark and session ID. Marks hold a version and a hash,
 * which lets the operations tell newer, identical and conflicting lists apart. fakeModule joins
 * both groups of operations into one shared module.
 */
#include "tests/stack_lists/fake_list_module.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kernel/identity/stack/device_lists/mi_record.h"

namespace kx::stack::test {
namespace {

// Two letters and the signer tag, then the 32-byte account: the view bytes start at offset 35.
constexpr size_t kFakeHead = 3 + 32;
const char* kFailed = "probe: devicelist fejlede";

// The multiplication wraps modulo 2^64 by design, as unsigned arithmetic does.
uint64_t fnv(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct Parsed {
  uint8_t signer;
  Bytes account;
  Bytes viewBytes;
  uint32_t version;  // from the view bytes, 0 when they do not parse
};

// Only the head is checked; the view bytes pass through as they are, so a broken view can still
// sit in a list that verifies.
std::optional<Parsed> parseFake(const Bytes& list) {
  if (list.size() < kFakeHead || list[0] != 'F' || list[1] != 'L') return std::nullopt;
  Parsed p{list[2], Bytes(list.begin() + 3, list.begin() + kFakeHead), Bytes(list.begin() + kFakeHead, list.end()), 0};
  // The version is bytes 3 to 6, big-endian, so 0, 0, 0, 7 gives 7. Only the length is tested, and
  // a view under seven bytes leaves the version at 0.
  if (p.viewBytes.size() >= 7) {
    p.version = (uint32_t(p.viewBytes[3]) << 24) | (uint32_t(p.viewBytes[4]) << 16) | (uint32_t(p.viewBytes[5]) << 8) |
                p.viewBytes[6];
  }
  return p;
}

// The signature check: the first byte of a full-size MI key must equal the list's signer tag.
// Failure is an empty result, so each operation decides whether to throw or answer false.
std::optional<Parsed> verifies(const Bytes& list, const Bytes& mi) {
  auto p = parseFake(list);
  if (!p || mi.size() != kMiPublicKeySize || mi[0] != p->signer) return std::nullopt;
  return p;
}

// A mark is exactly 14 bytes: two letters, four of version and eight of hash. Anything else throws
// the same error as a bad list.
uint32_t markVersion(const Bytes& mark) {
  if (mark.size() != 14 || mark[0] != 'M' || mark[1] != 'K') throw core::CoreError(kFailed);
  return (uint32_t(mark[2]) << 24) | (uint32_t(mark[3]) << 16) | (uint32_t(mark[4]) << 8) | mark[5];
}

class FakeListHandle final : public core::Handle {
 public:
  FakeListHandle(Bytes list, Parsed parsed) : list_(std::move(list)), parsed_(std::move(parsed)) {}
  core::CoreValue get(const std::string& getter) const override {
    if (getter == "view") return parsed_.viewBytes;
    if (getter == "version") return double(parsed_.version);
    // Computed from the whole list, so lists with equal versions but different bytes get different
    // marks unless their hashes collide.
    if (getter == "mark") return fakeMark(list_);
    if (getter == "session_id") {
      Bytes id{0x05};
      id.insert(id.end(), parsed_.account.begin(), parsed_.account.end());
      return id;
    }
    throw core::CoreError(getter);
  }

 private:
  Bytes list_;
  Parsed parsed_;
};

core::CoreValue handleFor(const Bytes& list, Parsed p) {
  // The pointer is converted to the const base handle explicitly, since that is the type callers
  // take out of the CoreValue.
  return std::shared_ptr<const core::Handle>(std::make_shared<FakeListHandle>(list, std::move(p)));
}

}  // namespace

Bytes miKey(uint8_t tag) {
  Bytes k(kMiPublicKeySize, 0x11);
  k[0] = tag;
  return k;
}

Bytes accountBytes(uint8_t n) { return Bytes(32, n); }

std::string accountHex(uint8_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    // High half first: 0xA3 adds "a3" on each of the 32 rounds, 64 digits in all.
    s += digits[n >> 4];
    s += digits[n & 15];
  }
  return s;
}

Bytes sessionIdOf(uint8_t n) {
  Bytes id{0x05};
  id.insert(id.end(), 32, n);
  return id;
}

Bytes identityKey(uint8_t n) {
  Bytes k(33, n);
  k[0] = 0x05;
  return k;
}

// Devices are kept in the given order without any check, and each identity key follows from its
// device ID.
DeviceView makeView(uint32_t version, std::vector<std::pair<uint8_t, bool>> devices,
                    std::optional<uint64_t> validUntil) {
  DeviceView v;
  v.version = version;
  v.validUntilMs = validUntil;
  for (auto [id, active] : devices) {
    ListDevice d;
    d.deviceId = id;
    const Bytes key = identityKey(id);
    std::copy(key.begin(), key.end(), d.identityKey.begin());
    d.active = active;
    v.devices.push_back(d);
  }
  return v;
}

Bytes fakeList(uint8_t signer, const Bytes& account, const Bytes& viewBytes) {
  Bytes list{'F', 'L', signer};
  list.insert(list.end(), account.begin(), account.end());
  list.insert(list.end(), viewBytes.begin(), viewBytes.end());
  return list;
}

Bytes fakeMark(const Bytes& list) {
  auto p = parseFake(list);
  // A list that doesn't parse still gets a mark, with version 0 and the hash of its bytes.
  const uint32_t version = p ? p->version : 0;
  const uint64_t h = fnv(list);
  Bytes mark{'M', 'K'};
  for (int s = 24; s >= 0; s -= 8) mark.push_back(uint8_t(version >> s));
  for (int s = 56; s >= 0; s -= 8) mark.push_back(uint8_t(h >> s));
  return mark;
}

// The operations that FakeOptions switches off are left out of the map, so a lookup by name
// doesn't find them.
std::map<std::string, core::Operation> fakeListOperations(FakeOptions options) {
  std::map<std::string, core::Operation> ops;
  ops["probe_devicelist_verify"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
    const Bytes& list = core::bytesArg(a, 0, kFailed);
    auto p = verifies(list, core::bytesArg(a, 1, kFailed));
    if (!p) throw core::CoreError(kFailed);
    return handleFor(list, *p);
  };
  ops["probe_devicelist_verify_next"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
    const Bytes& list = core::bytesArg(a, 0, kFailed);
    const Bytes& mark = core::bytesArg(a, 2, kFailed);
    auto p = verifies(list, core::bytesArg(a, 1, kFailed));
    if (!p) throw core::CoreError(kFailed);
    // With a mark at version 5, any version from 6 up passes, gaps included, and so does the very
    // list that was marked. A different list at version 5, or an older one, is refused.
    if (p->version > markVersion(mark) || fakeMark(list) == mark) return handleFor(list, *p);
    throw core::CoreError(kFailed);
  };
  ops["probe_devicelist_is_stale"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
    auto p = verifies(core::bytesArg(a, 0, kFailed), core::bytesArg(a, 1, kFailed));
    // A list that doesn't verify answers false, and the mark isn't read in that case.
    return p.has_value() && p->version < markVersion(core::bytesArg(a, 2, kFailed));
  };
  if (options.viewFromMark) {
    ops["probe_devicelist_view_from_mark"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
      const Bytes& list = core::bytesArg(a, 0, kFailed);
      auto p = verifies(list, core::bytesArg(a, 1, kFailed));
      // Only the marked list itself is accepted here; a newer version is refused, unlike in
      // verify_next.
      if (!p || fakeMark(list) != core::bytesArg(a, 2, kFailed)) throw core::CoreError(kFailed);
      return handleFor(list, *p);
    };
  }
  if (options.conflict) {
    ops["probe_devicelist_conflict"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
      const Bytes& mi = core::bytesArg(a, 2, kFailed);
      auto p = verifies(core::bytesArg(a, 0, kFailed), mi);
      auto q = verifies(core::bytesArg(a, 1, kFailed), mi);
      // Both lists must verify under the same MI key. Equal versions with different bytes
      // conflict, while two identical lists don't.
      const bool conflicting =
          p && q && p->version == q->version && core::bytesArg(a, 0, kFailed) != core::bytesArg(a, 1, kFailed);
      // The answer is a number, 1 or 0, not a bool as in is_stale.
      return conflicting ? 1.0 : 0.0;
    };
  }
  return ops;
}

std::map<std::string, core::Operation> fakeMiOperations() {
  std::map<std::string, core::Operation> ops;
  ops["probe_boot_master"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
    // Taken as a copy, because the reversal must not touch the caller's argument.
    Bytes seed = core::bytesArg(a, 0, "probe: boot fejlede");
    std::reverse(seed.begin(), seed.end());
    return seed;
  };
  ops["probe_mi_public"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
    const Bytes& master = core::bytesArg(a, 0, "probe: mi fejlede");
    if (master.size() != 32) throw core::CoreError("probe: mi fejlede");
    // The tag is the master's first byte, which is the seed's last: a seed ending in 7 leads to
    // miKey(7) and an account of 32 sevens.
    return miKey(master[0]);
  };
  ops["probe_account_id"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
    const Bytes& mi = core::bytesArg(a, 0, "probe: konto-id fejlede");
    if (mi.size() != kMiPublicKeySize) throw core::CoreError("probe: konto-id fejlede");
    return Bytes(32, mi[0]);
  };
  ops["probe_account_matches_mi"] = [](const std::vector<core::CoreValue>& a) -> core::CoreValue {
    const Bytes& account = core::bytesArg(a, 0, "probe: konto-id fejlede");
    const Bytes& mi = core::bytesArg(a, 1, "probe: konto-id fejlede");
    // A key of the wrong size answers false here, whereas probe_account_id throws.
    return mi.size() == kMiPublicKeySize && account == Bytes(32, mi[0]);
  };
  return ops;
}

CoreModulePtr fakeModule(FakeOptions options) {
  auto ops = fakeListOperations(options);
  // merge moves the MI operations in and would keep the existing entry on an equal name; the two
  // groups share none.
  ops.merge(fakeMiOperations());
  return std::make_shared<const core::Module>(std::move(ops));
}

}  // namespace kx::stack::test
