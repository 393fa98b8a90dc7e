/*
 * Runs two kernel host processes against a local relay and sends photos from one to the other. The
 * fixture gives each host an account and makes them mutual contacts, so a test starts with a pair
 * that can write to each other. Calls travel as JSON, with image bytes as Base64 inside a $bytes
 * object. Delivery is asynchronous, so the receiving side is polled until the expected list
 * appears. One test follows photos through delivery, a restart and the hourly limit; the other
 * sends files that must be refused and checks that a slow preview does not hold up other calls.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <thread>

#include "kernel/net/base64.h"
#include "kernel/photos/photo_format.h"
#include "tests/photos/photo_test_images.h"
#include "tests/photos/reencode_fingerprint.h"
#include "tests/support/kernel_host.h"
#include "tests/support/local_network.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

photos::Bytes smallJpeg() { return test::writeJpeg(test::imageOf({64, 48}, test::scenery), 90); }

json bytesArg(const photos::Bytes& bytes) { return json{{"$bytes", toBase64(bytes.data(), bytes.size())}}; }

// A value with no $bytes, or with text that does not decode, gives an empty buffer, so a missing
// image reaches expectCleanJpeg as no bytes instead of a JSON exception.
photos::Bytes bytesOf(const json& value) {
  if (!value.is_object() || !value.contains("$bytes")) return {};
  auto decoded = fromBase64(value["$bytes"].get<std::string>());
  return decoded ? photos::Bytes(decoded->begin(), decoded->end()) : photos::Bytes();
}

// Two kernels, each in its own process and profile, mutual contacts on the local network.
struct Photos : ::testing::Test {
  // Members are destroyed in reverse order, so the hosts end before the profile directories and
  // the network they use.
  test::LocalNetwork net;
  test::TempDir dirs[2];
  std::unique_ptr<test::KernelHost> hosts[2];
  std::string ids[2];

  test::KernelHost& ada() { return *hosts[0]; }
  test::KernelHost& bo() { return *hosts[1]; }
  // The profile directory belongs to the fixture, not to the host, so a second start(i) opens the
  // same profile again.
  void start(int i) {
    hosts[i] = std::make_unique<test::KernelHost>(dirs[i].path(), std::vector<std::string>{"--relay", net.relayOrigin});
  }

  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      start(i);
      ids[i] = hosts[i]->call("createAccount")["value"]["account"]["id"];
      ASSERT_TRUE(hosts[i]->call("rotateKeys")["ok"]);
    }
    // Each side needs the other's ID, so contacts are added only after the loop has created both
    // accounts.
    ASSERT_TRUE(ada().call("addContact", {ids[1], "Bo"})["ok"]);
    ASSERT_TRUE(bo().call("addContact", {ids[0], "Ada"})["ok"]);
  }

  // Asks `host` until `accept` holds. The other kernel is asked too: a host whose events nobody
  // reads fills its output pipe and stops, as a page that never read its worker's messages would.
  json waitFor(test::KernelHost& host, const std::string& method, json args,
               const std::function<bool(const json&)>& accept, int limitMs = 60000) {
    // The deadline is tested after the call, so the host is asked at least once. On a timeout the
    // last value comes back as it is, so callers must check it themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    json value;
    do {
      value = host.call(method, args)["value"];
      if (accept(value)) return value;
      for (auto& other : hosts) {
        if (other.get() != &host) other->call("about");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < deadline);
    return value;
  }
};

// ASSERT_TRUE leaves only this function, before the header is dereferenced; the calling test
// carries on.
void expectCleanJpeg(const photos::Bytes& bytes, uint32_t width, uint32_t height, const char* what) {
  const auto header = photos::parsePhotoHeader(bytes);
  ASSERT_TRUE(header) << what;
  EXPECT_EQ(header->format, photos::PhotoFormat::Jpeg) << what;
  EXPECT_EQ(header->width, width) << what;
  EXPECT_EQ(header->height, height) << what;
  EXPECT_FALSE(header->hasMetadata) << what;
}

TEST_F(Photos, ARotatedPhotoArrivesCleanedSurvivesARestartAndTheEleventhWithinTheHourIsRefused) {
  const json sent = ada().call("sendPhoto", {ids[1], bytesArg(test::cameraPhoto())});
  ASSERT_EQ(sent["value"]["ok"], true) << sent.dump();

  const json arrived = waitFor(bo(), "photos", {ids[0]}, [](const json& v) { return v.is_array() && v.size() == 1; });
  ASSERT_EQ(arrived.size(), 1u) << arrived.dump();
  const std::string pid = arrived[0]["msgId"];
  EXPECT_FALSE(arrived[0].contains("own"));
  EXPECT_TRUE(arrived[0]["sent"].is_number());
  EXPECT_TRUE(bo().call("photoNote", {ids[0]})["value"].is_null());

  // Calls bo() afresh each time, so the same check works on the new process after the restart. The
  // thumbnail keeps the shape of the full image: 1440/6 = 240 and 1920/6 = 320.
  auto check = [&](const char* when) {
    const json view = bo().call("photoView", {ids[0], pid})["value"];
    ASSERT_TRUE(view.is_object()) << when;
    expectCleanJpeg(bytesOf(view["full"]), 1440, 1920, when);
    expectCleanJpeg(bytesOf(view["thumb"]), 240, 320, when);
  };
  check("as it arrived");

  const json mine = ada().call("photos", {ids[1]})["value"];
  ASSERT_EQ(mine.size(), 1u) << "the sender keeps its own copy";
  EXPECT_EQ(mine[0]["own"], true);
  EXPECT_EQ(mine[0]["msgId"], pid);

  // The old process must end first: start() builds the new host before the assignment drops an old
  // one, and both would then run on one profile.
  hosts[1].reset();
  start(1);
  EXPECT_EQ(bo().call("photos", {ids[0]})["value"].size(), 1u) << "kept across a restart";
  check("after a restart");

  const photos::Bytes small = smallJpeg();
  // The camera photo was the first of the hour, so these nine bring the count to ten.
  for (int i = 2; i <= 10; ++i) {
    const json again = ada().call("sendPhoto", {ids[1], bytesArg(small)});
    ASSERT_EQ(again["value"]["ok"], true) << i << again.dump();
  }
  const json eleventh = ada().call("sendPhoto", {ids[1], bytesArg(small)});
  EXPECT_EQ(eleventh["value"],
            (json{{"ok", false}, {"text", "You can send up to 10 photos an hour. Try again later."}}));
  // Waits for exactly ten: if the refused photo arrived as well, the list would hold eleven and
  // the size check below would fail.
  const json all = waitFor(bo(), "photos", {ids[0]}, [](const json& v) { return v.is_array() && v.size() == 10; });
  EXPECT_EQ(all.size(), 10u) << "every photo sent reached Bo";
}

TEST_F(Photos, HostileFilesAreRefusedWhileTheKernelKeepsAnswering) {
  // A header that claims 60 megapixels, on real image data.
  photos::Bytes huge = smallJpeg();
  // Looks for the baseline frame marker FF C0, after which height sits at offsets 5 and 6 and
  // width at 7 and 8, high byte first. 0x1D4C is 7500 and 0x1F40 is 8000, so the header claims
  // 60,000,000 pixels. The loop bound keeps i + 8 inside the buffer.
  for (size_t i = 2; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0x1D, huge[i + 6] = 0x4C;  // 7500 high
      huge[i + 7] = 0x1F, huge[i + 8] = 0x40;  // 8000 wide
      break;
    }
  }
  photos::Bytes truncated = smallJpeg();
  truncated.resize(truncated.size() / 2);
  // Only bytes are passed to the kernel, never a file name, so the format has to be recognised
  // from this content.
  const photos::Bytes heic = {0, 0, 0,   24,  'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0,
                              0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c', 0,   0,   0, 0};
  struct Case {
    const char* name;
    photos::Bytes bytes;
    const char* text;
  } cases[] = {
      {"60 megapixels", huge, "This photo could not be read. Try another one."},
      {"truncated", truncated, "This photo could not be read. Try another one."},
      {"HEIC named anything", heic, "Only JPEG and PNG photos can be sent. Try another one."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ada().call("sendPhoto", {ids[1], bytesArg(c.bytes)})["value"], (json{{"ok", false}, {"text", c.text}}))
        << c.name;
    EXPECT_EQ(ada().call("photoPreview", {bytesArg(c.bytes)})["value"]["text"], c.text) << c.name << " (preview)";
  }

  // A large photo takes a while to re-encode; a call made meanwhile is answered first.
  const int slow = ada().nextId++;
  const int quick = ada().nextId++;
  ada().process.write(json{{"id", slow},
                           {"method", "photoPreview"},
                           {"args", {bytesArg(test::writeJpeg(test::imageOf({6000, 4000}, test::scenery), 90))}}}
                          .dump() +
                      "\n");
  ada().process.write(json{{"id", quick}, {"method", "about"}, {"args", json::array()}}.dump() + "\n");
  std::vector<int> order;
  while (order.size() < 2) {
    const std::string line = ada().process.readLine(60000);
    ASSERT_FALSE(line.empty());
    const json message = json::parse(line);
    // Events may come between the answers; only results count towards the order.
    if (message["t"] == "res") order.push_back(message["id"]);
  }
  EXPECT_EQ(order, (std::vector<int>{quick, slow})) << "the kernel answered while the photo was re-encoded";
  EXPECT_EQ(ada().call("photos", {ids[1]})["value"].size(), 0u) << "nothing was kept of the refused files";
}

}  // namespace
}  // namespace kx
