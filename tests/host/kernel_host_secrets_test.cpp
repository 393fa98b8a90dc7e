// A whole life of two accounts on the headless host (create, a code, the words shown, a restore on
// another profile, messages both ways, a panic code used), then everything the hosts printed is
// searched for the secrets of that life: the seeds and private keys in every byte encoding the
// host uses, the words, the codes and the message texts. The words and the texts have a few
// lines where they belong; the rest never appears anywhere.

#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/identity/account_identity.h"
#include "kernel/identity/recovery_phrase.h"
#include "tests/support/child_process.h"
#include "tests/support/local_network.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

constexpr int kAnswerMs = 60000;
constexpr int kDeliveryMs = 45000;
constexpr size_t kWordRun = 3;

// Chosen so that no output could hold them by chance.
const std::string kAdaCode = "plover-zx91-unlock";
const std::string kAdaRestoredCode = "heron-qj58-unlock";
const std::string kBoCode = "gull-wp26-unlock";
const std::string kPanicCode = "ember-vk37-panic";
const std::string kWrongGuess = "falcon-rr64-guess";
const std::string kToBo = "plover-zx91-secret for Bo";
const std::string kToAda = "kite-qv47-secret for Ada";

// One line a host printed, with where it came from: the method a result answers, the channel of
// an event, or standard error.
struct Line {
  std::string host;
  std::string stream;  // "res", "ev" or "stderr"
  std::string label;   // method, channel, or empty for standard error
  std::string text;

  std::string where() const { return host + " " + stream + (label.empty() ? "" : " " + label); }
};

// A kestrix-kernel process whose every printed line is kept, labelled, once it ends.
class RecordedHost {
 public:
  RecordedHost(std::string name, const std::string& profile, const std::string& relay, std::vector<Line>& into)
      : name_(std::move(name)), into_(into), process_({KX_HOST_BINARY, "--profile", profile, "--relay", relay}) {}
  ~RecordedHost() { finish(); }

  json call(const std::string& method, json args = json::array()) {
    const int id = nextId_++;
    methods_[id] = method;
    process_.write(json{{"id", id}, {"method", method}, {"args", args}}.dump() + "\n");
    for (;;) {
      const std::string line = process_.readLine(kAnswerMs);
      if (line.empty()) return json{{"error", "no answer"}};
      const json message = keep(line);
      if (message.value("t", "") == "res" && message["id"] == id) return message;
    }
  }

  // The first event on `channel` whose value satisfies `accept`, among those seen so far or
  // arriving within `limitMs`; null when none did.
  json waitForEvent(const std::string& channel, const std::function<bool(const json&)>& accept, int limitMs) {
    for (const auto& m : events_) {
      if (m["channel"] == channel && accept(m["value"])) return m;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      const std::string line = process_.readLine(static_cast<int>(std::max<int64_t>(1, left)));
      if (line.empty()) break;
      const json message = keep(line);
      if (message.value("t", "") == "ev" && message["channel"] == channel && accept(message["value"])) return message;
    }
    return nullptr;
  }

  // Ends the process and keeps what was left of standard output and all of standard error.
  void finish() {
    if (finished_) return;
    finished_ = true;
    std::string rest, err;
    process_.finish(&rest, &err);
    std::istringstream out(rest);
    for (std::string line; std::getline(out, line);) keep(line);
    std::istringstream errors(err);
    for (std::string line; std::getline(errors, line);) into_.push_back({name_, "stderr", "", line});
  }

 private:
  json keep(const std::string& line) {
    json message = json::parse(line, nullptr, false);
    Line kept{name_, "res", "", line};
    if (message.is_object() && message.value("t", "") == "ev") {
      kept.stream = "ev";
      kept.label = message.value("channel", "");
      events_.push_back(message);
    } else if (message.is_object() && message.contains("id") && message["id"].is_number_integer()) {
      kept.label = methods_[message["id"].get<int>()];
    }
    into_.push_back(std::move(kept));
    return message.is_object() ? message : json::object();
  }

  std::string name_;
  std::vector<Line>& into_;
  test::ChildProcess process_;
  int nextId_ = 1;
  std::map<int, std::string> methods_;
  std::vector<json> events_;
  bool finished_ = false;
};

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

// Whether `text` holds kWordRun consecutive words of the phrase, whatever stands between them.
bool holdsWordRun(const std::vector<std::string>& phrase, const std::string& text) {
  const std::vector<std::string> words = wordsOf(text);
  for (size_t at = 0; at + kWordRun <= words.size(); ++at) {
    for (size_t from = 0; from + kWordRun <= phrase.size(); ++from) {
      if (std::equal(phrase.begin() + from, phrase.begin() + from + kWordRun, words.begin() + at)) return true;
    }
  }
  return false;
}

std::string hexOf(const uint8_t* data, size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

std::string base64Of(const uint8_t* data, size_t size, int variant) {
  std::string text(sodium_base64_ENCODED_LEN(size, variant), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, variant);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The forms a key takes when printed: hexadecimal in both cases, and Base64 (standard and URL)
// as it reads on its own and inside a longer byte string, where only the whole 3-byte groups
// keep their letters whatever the key's offset.
std::vector<std::string> printedForms(const SecretBytes& key) {
  std::string lower = hexOf(key.data(), key.size());
  std::string upper = lower;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> forms = {lower, upper, base64Of(key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL)};
  for (size_t skip = 0; skip < 3; ++skip) {
    const size_t groups = (key.size() - skip) / 3 * 3;
    for (int variant : {sodium_base64_VARIANT_ORIGINAL_NO_PADDING, sodium_base64_VARIANT_URLSAFE_NO_PADDING}) {
      forms.push_back(base64Of(key.data() + skip, groups, variant));
    }
  }
  return forms;
}

// A secret: how to find it in a line, and the lines where it may stand.
struct Secret {
  std::string name;
  std::function<bool(const std::string&)> foundIn;
  std::function<bool(const Line&)> allowedOn;
};

std::function<bool(const std::string&)> anyOf(std::vector<std::string> forms) {
  return [forms = std::move(forms)](const std::string& text) {
    for (const auto& f : forms) {
      if (text.find(f) != std::string::npos) return true;
    }
    return false;
  };
}

const auto nowhere = [](const Line&) { return false; };

// The account's keys are derived from the words with the kernel's own decoder, and checked
// against the ID the host gave the account, so the search looks for the keys the host really holds.
std::vector<Secret> accountSecrets(const std::string& who, const std::string& host, const std::string& phrase,
                                   const std::string& id) {
  const SecretBytes seed = decodePhrase(phrase);
  const AccountIdentity identity = deriveIdentity(seed);
  EXPECT_EQ(identity.id, id) << who << ": the words decode to the account's own seed";
  const std::vector<std::string> words = wordsOf(phrase);
  EXPECT_EQ(words.size(), 25u) << who;
  return {
      {who + "'s seed", anyOf(printedForms(seed)), nowhere},
      {who + "'s private key", anyOf(printedForms(identity.privateKey)), nowhere},
      {who + "'s words", [words](const std::string& text) { return holdsWordRun(words, text); },
       // Only the two calls that exist to show them, and only to the host of that account.
       [host](const Line& l) {
         return l.stream == "res" && l.host.rfind(host, 0) == 0 &&
                (l.label == "createAccount" || l.label == "getPhrase");
       }},
  };
}

Secret code(const std::string& name, const std::string& value) { return {name, anyOf({value}), nowhere}; }

// A text stands in what shows messages: the answers that return them, the message as it
// arrives, its notification, and the outbox while it travels.
Secret messageText(const std::string& name, const std::string& value) {
  return {name, anyOf({value}), [](const Line& l) {
            if (l.stream == "res") return l.label == "send" || l.label == "listMessages";
            return l.stream == "ev" && (l.label == "api:message" || l.label == "api:notify" || l.label == "api:outbox");
          }};
}

bool arrives(RecordedHost& host, const std::string& text) {
  const auto withText = [&text](const json& v) { return v.is_object() && v["text"] == text; };
  return !host.waitForEvent("api:message", withText, kDeliveryMs).is_null();
}

TEST(SecretsInOutput, NoSeedKeyCodeWordOrMessageTextIsPrintedOutsideTheAnswersThatCarryThem) {
  test::LocalNetwork net;
  test::TempDir adaProfile, boProfile, restoredProfile;
  std::vector<Line> lines;
  std::string adaId, adaPhrase, boId, boPhrase;

  {
    RecordedHost ada("ada", adaProfile.path(), net.relayOrigin, lines);
    const json created = ada.call("createAccount");
    ASSERT_TRUE(created["ok"]) << created.dump();
    adaId = created["value"]["account"]["id"];
    adaPhrase = created["value"]["phrase"];
    const std::vector<std::string> words = wordsOf(adaPhrase);
    ASSERT_EQ(words.size(), 25u);
    ASSERT_EQ(ada.call("confirmKeycard", {{2, 11, 23}, {words[2], words[11], words[23]}})["value"],
              (json{{"saved", true}}));
    ASSERT_EQ(ada.call("setLock", {"", kAdaCode})["value"], (json{{"enabled", true}, {"locked", false}}));
    EXPECT_EQ(ada.call("getPhrase", {kWrongGuess})["error"], "Wrong code.");
    ASSERT_EQ(ada.call("getPhrase", {kAdaCode})["value"], adaPhrase);
  }
  {
    RecordedHost ada("ada-again", adaProfile.path(), net.relayOrigin, lines);
    EXPECT_EQ(ada.call("unlock", {kWrongGuess})["error"], "Wrong code.");
    ASSERT_EQ(ada.call("unlock", {kAdaCode})["value"], (json{{"enabled", true}, {"locked", false}}));
    ASSERT_EQ(ada.call("getAccount")["value"]["id"], adaId);
  }

  RecordedHost bo("bo", boProfile.path(), net.relayOrigin, lines);
  const json boCreated = bo.call("createAccount");
  ASSERT_TRUE(boCreated["ok"]) << boCreated.dump();
  boId = boCreated["value"]["account"]["id"];
  boPhrase = boCreated["value"]["phrase"];
  ASSERT_TRUE(bo.call("setLock", {"", kBoCode})["ok"]);
  ASSERT_TRUE(bo.call("rotateKeys")["ok"]);

  {
    // Ada logs in on another profile with her words, then writes with Bo.
    RecordedHost restored("ada-restored", restoredProfile.path(), net.relayOrigin, lines);
    const json back = restored.call("restoreAccount", {adaPhrase});
    ASSERT_EQ(back["value"]["id"], adaId) << back.dump();
    ASSERT_TRUE(restored.call("setLock", {"", kAdaRestoredCode})["ok"]);
    ASSERT_TRUE(restored.call("rotateKeys")["ok"]);
    ASSERT_TRUE(restored.call("addContact", {boId, "Bo"})["ok"]);
    ASSERT_TRUE(bo.call("addContact", {adaId, "Ada"})["ok"]);

    ASSERT_TRUE(restored.call("send", {boId, kToBo})["ok"]);
    ASSERT_TRUE(arrives(bo, kToBo)) << "Bo never received Ada's message";
    ASSERT_TRUE(bo.call("send", {adaId, kToAda})["ok"]);
    ASSERT_TRUE(arrives(restored, kToAda)) << "Ada never received Bo's answer";
    EXPECT_EQ(restored.call("listMessages", {boId})["value"].size(), 2u);

    // A panic code, then the lock screen, where that code empties the profile.
    ASSERT_EQ(restored.call("setPanic", {kAdaRestoredCode, kPanicCode, false})["value"],
              (json{{"enabled", true}, {"available", true}}));
    ASSERT_EQ(restored.call("lockNow")["value"], (json{{"enabled", true}, {"locked", true}}));
    EXPECT_EQ(restored.call("unlock", {kWrongGuess})["error"], "Wrong code.");
    ASSERT_EQ(restored.call("unlock", {kPanicCode})["value"], (json{{"enabled", false}, {"locked", false}}));
    EXPECT_EQ(restored.call("getAccount")["value"], nullptr);
  }
  bo.finish();

  std::vector<Secret> secrets = accountSecrets("Ada", "ada", adaPhrase, adaId);
  for (auto& s : accountSecrets("Bo", "bo", boPhrase, boId)) secrets.push_back(std::move(s));
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"Ada's code", kAdaCode},
                                                        {"Ada's code after the restore", kAdaRestoredCode},
                                                        {"Bo's code", kBoCode},
                                                        {"the panic code", kPanicCode},
                                                        {"a wrong guess", kWrongGuess}}) {
    secrets.push_back(code(name, value));
  }
  secrets.push_back(messageText("Ada's message", kToBo));
  secrets.push_back(messageText("Bo's answer", kToAda));

  ASSERT_FALSE(lines.empty());
  std::map<std::string, int> allowedSightings;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    for (const auto& secret : secrets) {
      if (!secret.foundIn(line.text)) continue;
      if (secret.allowedOn(line)) {
        ++allowedSightings[secret.name];
      } else {
        // The line itself is not printed: it holds the secret.
        ADD_FAILURE() << secret.name << " printed on line " << i << " (" << line.where() << ")";
      }
    }
  }
  // The search finds what it looks for: each secret with a place of its own was seen there.
  EXPECT_GE(allowedSightings["Ada's words"], 2) << "in the answers of createAccount and getPhrase";
  EXPECT_GE(allowedSightings["Bo's words"], 1);
  EXPECT_GE(allowedSightings["Ada's message"], 2) << "in Ada's send answer and Bo's message event";
  EXPECT_GE(allowedSightings["Bo's answer"], 2);
}

}  // namespace
}  // namespace kx
