// Signing device lists with the MI of a master. The body is read with the same strict reader as
// every received list, so the module never signs a list it would refuse to read.

#include <sodium.h>

#include "core/identity/device_list_format.h"
#include "core/identity/device_list_operations.h"
#include "core/identity/master_identity.h"

namespace kx::coreid {

namespace {

[[noreturn]] void fail() { throw core::CoreError(texts::kDeviceListFailed); }

DeviceList bodyArg(const std::vector<CoreValue>& args, size_t i) {
  const Bytes& body = bytesOf(args, i, texts::kDeviceListFailed);
  auto list = parseListBody(body.data(), body.size());
  if (!list) fail();
  // A key that is no point of the curve, or one of small order, could never verify a post.
  for (const auto& d : list->devices)
    if (crypto_core_ed25519_is_valid_point(d.ed25519()) != 1) fail();
  return std::move(*list);
}

Bytes signList(const Bytes& master, const DeviceList& list, const core::RandomFill& random) {
  Bytes out = encodeListBody(list);
  if (out.size() + kListSignatureSize > kMaxListSize) fail();
  const Bytes signature =
      miSign(master.data(), kDeviceListDomain, out.data(), out.size(), random, texts::kDeviceListFailed);
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

}  // namespace

void addDeviceListSigning(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  ops["probe_devicelist_sign"] =
      withText(texts::kDeviceListFailed, [random](const std::vector<CoreValue>& args) -> CoreValue {
        const Bytes& master = bytesOfSize(args, 0, kMasterSize, texts::kDeviceListFailed);
        return signList(master, bodyArg(args, 1), random);
      });
  ops["probe_devicelist_sign_next"] =
      withText(texts::kDeviceListFailed, [random](const std::vector<CoreValue>& args) -> CoreValue {
        const Bytes& master = bytesOfSize(args, 0, kMasterSize, texts::kDeviceListFailed);
        DeviceList list = bodyArg(args, 1);
        const auto mark = parseMark(bytesOf(args, 2, texts::kDeviceListFailed));
        const uint64_t now = integerOf(args, 3, 0, kMaxSafeInteger, texts::kDeviceListFailed);
        if (!mark) fail();
        if (list.version <= mark->version || list.generation < mark->generation || list.sessionId != mark->sessionId)
          fail();
        // A successor nobody could accept yet, or any longer, is a mistake of the signer's clock.
        if (list.issuedAt > now || (list.validUntil && *list.validUntil <= now)) fail();
        Bytes anchor = anchorAfter(*mark);
        if (!list.anchor.empty() && list.anchor != anchor) fail();
        list.anchor = std::move(anchor);
        return signList(master, list, random);
      });
}

}  // namespace kx::coreid
