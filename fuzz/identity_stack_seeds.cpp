/*
 * Makes starting inputs for the identity fuzzers from real module output where possible and from
 * counted filler bytes elsewhere. A fresh core state is filled with one-time keys, and that filled
 * state then yields the bundle, the pool post and the anchor seal; the bundle goes on into the
 * bundle-set post. Module calls share one byte counter, so adding or moving a call that draws
 * random bytes changes what later calls produce.
 */
#include "fuzz/identity_stack_seeds.h"

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "core/core_module.h"
#include "kernel/identity/stack/device_lists/device_view.h"
#include "kernel/identity/stack/device_lists/mi_record.h"
#include "kernel/identity/stack/directory/bundle_set_post.h"
#include "kernel/identity/stack/directory/directory_entry.h"
#include "kernel/net/base64.h"

namespace kx::fuzz {

namespace {

using core::Bytes;
using core::CoreValue;

void write(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write(const std::filesystem::path& file, const std::string& text) { write(file, Bytes(text.begin(), text.end())); }

// A fixed counter, not a random source: the same corpus every run.
core::RandomFill countingRandom() {
  // The counter sits behind a shared pointer so that copies of the returned function continue one
  // sequence. It wraps as a byte: 1, 2, up to 255, then 0 and 1 again.
  auto next = std::make_shared<uint8_t>(1);
  return [next](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (*next)++;
  };
}

// The operation must return Bytes; a result of another type ends the run with
// std::bad_variant_access.
Bytes call(const core::Module& module, const std::string& name, const std::vector<CoreValue>& args) {
  return std::get<Bytes>((*module.find(name))(args));
}

Bytes filled(size_t size, uint8_t first) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

}  // namespace

void writeIdentityStackSeeds(const std::filesystem::path& dir) {
  // An output stream does not create directories, so they must exist before the first write.
  for (const char* target : {"core_state", "device_list", "anchor_check", "mi_record", "directory_texts"}) {
    std::filesystem::create_directories(dir / target);
  }
  const core::Module module(countingRandom());
  const Bytes account = filled(32, 3);
  Bytes mailbox = {0x05};
  mailbox.insert(mailbox.end(), account.begin(), account.end());

  const Bytes fresh = call(module, "probe_state_new", {std::string("fuzz"), 1000.0});
  const Bytes filledState = call(module, "probe_state_otk_fill", {fresh, 2000.0});
  const Bytes bundle = call(module, "probe_state_bundle", {filledState});
  const Bytes pool = call(module, "probe_state_otk_post", {filledState, account, 1.0, mailbox, 0.0, 90000.0});
  write(dir / "core_state" / "new-state", fresh);
  write(dir / "core_state" / "filled-state", filledState);
  write(dir / "core_state" / "bundle", bundle);
  write(dir / "core_state" / "pool-post", pool);

  // A list and a mark are the fuzzer's own fixture; as bytes it starts from a mark-sized piece.
  write(dir / "device_list" / "two-strings", filled(82, 0));

  // The seal is the 108-byte anchor followed by the post. The fuzzer reads byte 0 as its reached
  // flag, and the post goes ahead of the anchor.
  const Bytes seal = call(module, "probe_state_anchor_seal", {filledState, 1.0, Bytes{}, 1.0, Bytes{}});
  Bytes anchorInput = {0x01};
  anchorInput.insert(anchorInput.end(), seal.begin() + 108, seal.end());
  anchorInput.insert(anchorInput.end(), seal.begin(), seal.begin() + 108);
  write(dir / "anchor_check" / "post-and-blob", anchorInput);

  stack::DeviceView view;
  view.version = 2;
  view.validUntilMs = 86400000;
  stack::ListDevice device;
  device.deviceId = 1;
  device.identityKey[0] = 0x05;
  device.active = true;
  view.devices.push_back(device);
  write(dir / "mi_record" / "view", stack::encodeDeviceView(view));
  write(dir / "mi_record" / "record", stack::encodeMiRecord({filled(40, 9), filled(1984, 1)}));

  stack::DirectoryEntry entry;
  entry.account = account;
  entry.device = 1;
  entry.publicKey = filled(1216, 5);
  entry.mailbox = mailbox;
  entry.list = toBase64(filled(60, 7));
  entry.sig = filled(64, 11);
  write(dir / "directory_texts" / "entry", stack::writeDirectoryEntry(entry));
  // Same entry again, so the two seeds differ just in the device signature.
  entry.deviceSig = filled(64, 13);
  write(dir / "directory_texts" / "entry-with-device-signature", stack::writeDirectoryEntry(entry));
  stack::BundleSetPost post;
  post.account = account;
  post.device = 1;
  post.bundle = bundle;
  post.expires = 1209600000;
  write(dir / "directory_texts" / "bundle-set", stack::writeBundleSetPost(post));
}

}  // namespace kx::fuzz
