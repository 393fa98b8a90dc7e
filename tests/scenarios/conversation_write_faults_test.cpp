// A whole conversation between two devices with one write of one device failing, at every write
// the conversation makes: after the devices restart, nothing acknowledged is lost and nothing is
// shown twice.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenarios/conversation_device.h"

namespace kx {
namespace {

using test::Phone;
using test::TwoPhones;

// Texts that stay, and texts sent once the chat's messages disappear after kShortTimerMs.
const std::vector<std::string> kLasting = {"hello bob", "hi alice", "how are you"};
const std::vector<std::string> kFleeting = {"this one goes", "so does this"};
constexpr int64_t kShortTimerMs = 30000;
// Long enough for the outbox's longest back-off and for polls to fetch again.
constexpr int64_t kCatchUpMs = 30000;
// After a restart the outbox and the polls start at once.
constexpr int64_t kRestartMs = 15000;

struct CallRecord {
  std::string phone;
  std::string method;
  Value args;
  Value result;  // the whole result message; null when none came
  bool ok() const { return result.value("ok", false); }
};

// A text a device sent, and whether the call that queued it answered ok.
struct Sent {
  std::string from;
  std::string text;
  bool acknowledged = false;
};

enum class Fault { None, Once, Sticky };

struct Run {
  std::vector<CallRecord> calls;
  std::vector<Sent> sent;
  bool bobReadAlice = false;  // bob's "read the chat" call answered ok
  size_t bobShownAtRead = 0;  // how many records bob had shown by then
  int writesAlice = 0;
  int writesBob = 0;
  bool faultFired = false;
};

class Conversation {
 public:
  // The `n`th write of `target` fails (once, or sticky until the step it happened in ends).
  Conversation(Fault fault = Fault::None, bool onBob = false, int n = 0) : fault_(fault), onBob_(onBob), n_(n) {}

  TwoPhones phones;
  Run run;

  void play() {
    // Counted from the device's first write, as the clean run counts them.
    if (fault_ != Fault::None) target().device.faults->failWrite(n_, fault_ == Fault::Sticky);
    phones.start(phones.alice);
    phones.start(phones.bob);
    step(phones.alice, "createAccount");
    step(phones.bob, "createAccount");
    phones.alice.id = accountId(phones.alice);
    phones.bob.id = accountId(phones.bob);
    step(phones.alice, "addContact", {phones.bob.id, "Bob"});
    step(phones.bob, "addContact", {phones.alice.id, "Alice"});
    stepTime(10000);
    // First a stretch of disappearing messages, which go from both devices and the network.
    untilAnswered(phones.alice, "setDisappear", {phones.bob.id, kShortTimerMs});
    stepTime(10000);
    send(phones.alice, phones.bob, kFleeting[0]);
    send(phones.bob, phones.alice, kFleeting[1]);
    stepTime(kShortTimerMs + 10000);
    // Then messages that stay.
    untilAnswered(phones.alice, "setDisappear", {phones.bob.id, 0});
    stepTime(10000);
    send(phones.alice, phones.bob, kLasting[0]);
    send(phones.bob, phones.alice, kLasting[1]);
    send(phones.alice, phones.bob, kLasting[2]);
    stepTime(15000);
    // Bob opens the chat: what arrived is read.
    run.bobReadAlice = step(phones.bob, "setActive", {phones.alice.id}).ok();
    phones.collect(phones.bob);
    run.bobShownAtRead = phones.bob.shown.size();
    step(phones.bob, "setActive", {nullptr});
    stepTime(10000);
    run.writesAlice = phones.alice.device.faults->writes();
    run.writesBob = phones.bob.device.faults->writes();
    run.faultFired = fault_ != Fault::None && target().device.faults->failed() > 0;
    heal();
    phones.pass(kCatchUpMs);
  }

  // Both devices restart on what they stored and catch up with the network.
  void restart() {
    phones.start(phones.alice);
    phones.start(phones.bob);
    phones.pass(kRestartMs);
    phones.collect(phones.alice);
    phones.collect(phones.bob);
  }

 private:
  CallRecord& step(Phone& p, const std::string& method, Value args = Value::array()) {
    CallRecord record{p.name, method, args, phones.call(p, method, args)};
    run.calls.push_back(std::move(record));
    endOfStep();
    return run.calls.back();
  }
  // A user who is told a setting was not saved sets it again.
  void untilAnswered(Phone& p, const std::string& method, Value args) {
    for (int tries = 0; tries < 3 && !step(p, method, args).ok(); ++tries) stepTime(1000);
  }
  void stepTime(int64_t ms) {
    phones.pass(ms);
    endOfStep();
  }
  void send(Phone& from, Phone& to, const std::string& text) {
    const CallRecord& r = step(from, "send", {to.id, text});
    run.sent.push_back({from.name, text, r.ok()});
  }
  // A sticky fault lasts until the end of the step in which it first refused a write.
  void endOfStep() {
    if (fault_ == Fault::Sticky && target().device.faults->failed() > 0) heal();
  }
  void heal() {
    if (fault_ != Fault::None) target().device.faults->healWrites();
  }
  std::string accountId(Phone& p) {
    const Value account = phones.call(p, "getAccount").value("value", Value());
    return account.is_object() ? account.value("id", "") : "";
  }

  Phone& target() { return onBob_ ? phones.bob : phones.alice; }

  Fault fault_;
  bool onBob_;
  int n_;
};

// What the devices show after the restart, checked against what the calls answered. Returns the
// problems found, each naming what was expected; empty when the conversation held together.
class Verdict {
 public:
  explicit Verdict(Conversation& c) : phones_(c.phones), run_(c.run) { check(); }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void fail(const std::string& what) { problems_.push_back(what); }
  bool answered(const std::string& phone, const std::string& method) const {
    for (const auto& r : run_.calls) {
      if (r.phone == phone && r.method == method && r.ok()) return true;
    }
    return false;
  }
  Phone& phone(const std::string& name) { return name == "alice" ? phones_.alice : phones_.bob; }
  Phone& other(const std::string& name) { return name == "alice" ? phones_.bob : phones_.alice; }
  Value messages(Phone& p, Phone& peer) {
    if (peer.id.empty()) return Value::array();
    return phones_.call(p, "listMessages", {peer.id}).value("value", Value::array());
  }
  static int count(const Value& list, const std::string& text, bool out) {
    int n = 0;
    for (const auto& m : list) n += m.value("text", "") == text && m.value("out", !out) == out;
    return n;
  }
  static int shown(const Phone& p, const std::string& text) {
    int n = 0;
    for (const auto& m : p.shown) n += m.value("text", "") == text;
    return n;
  }
  // A message may be gone only when its time ran out: the record its recipient showed says when.
  bool mayBeGone(const std::string& text) const {
    for (const Phone* p : {&phones_.alice, &phones_.bob}) {
      for (const auto& m : p->shown) {
        if (m.value("text", "") != text) continue;
        const Value expires = m.value("expiresAt", Value());
        if (expires.is_number() && expires.get<int64_t>() <= phones_.wallNow()) return true;
      }
    }
    return false;
  }

  void check() {
    for (const auto& r : run_.calls) {
      const std::string where = r.phone + " " + r.method + " " + r.args.dump();
      if (r.result.is_null()) {
        fail(where + ": never answered");
      } else if (!r.ok()) {
        const Value error = r.result.value("error", Value());
        if (!error.is_string() || error.get<std::string>().empty() ||
            error.get<std::string>().find("injected") != std::string::npos) {
          fail(where + ": answered with " + error.dump() + ", not a text of the kernel's own");
        }
      }
    }
    for (Phone* p : {&phones_.alice, &phones_.bob}) {
      const Value account = phones_.call(*p, "getAccount").value("value", Value());
      const bool created = answered(p->name, "createAccount");
      if (created && (!account.is_object() || account.value("id", "") != p->id)) {
        fail(p->name + ": the account created is gone after the restart");
      }
      if (!account.is_object()) continue;
      Phone& peer = other(p->name);
      bool hasContact = false;
      for (const auto& contact : phones_.call(*p, "listContacts").value("value", Value::array())) {
        hasContact = hasContact || contact.value("id", "") == peer.id;
      }
      if (answered(p->name, "addContact") && !hasContact) fail(p->name + ": the contact added is gone");
      const Value chat = messages(*p, peer);
      std::set<std::string> ids;
      for (const auto& m : chat) {
        if (!ids.insert(m.value("id", "")).second) fail(p->name + ": message shown twice: " + m.dump());
      }
      for (const auto& m : p->shown) {
        const std::string text = m.value("text", "");
        if (!mayBeGone(text) && count(chat, text, false) != 1)
          fail(p->name + ": \"" + text + "\" was shown, then lost");
      }
    }
    for (const auto& sent : run_.sent) {
      Phone& from = phone(sent.from);
      Phone& to = other(sent.from);
      const int arrived = shown(to, sent.text);
      if (arrived > 1) fail("\"" + sent.text + "\" shown " + std::to_string(arrived) + " times");
      if (!sent.acknowledged) {
        if (arrived != 0) fail("\"" + sent.text + "\" arrived though its send was refused");
        continue;
      }
      if (arrived != 1) fail("\"" + sent.text + "\" acknowledged but never arrived");
      const int kept = count(messages(from, to), sent.text, true);
      const int received = count(messages(to, from), sent.text, false);
      const int expected = mayBeGone(sent.text) ? 0 : 1;
      if (kept > 1 || (kept == 0 && expected == 1))
        fail("\"" + sent.text + "\" is " + std::to_string(kept) + " times in the sender's chat");
      if (received > 1 || (received == 0 && expected == 1)) {
        fail("\"" + sent.text + "\" is " + std::to_string(received) + " times in the recipient's chat");
      }
    }
    checkUnread();
  }

  // Bob read Alice's chat: what arrived before the read no longer counts once the read is saved.
  void checkUnread() {
    Phone& bob = phones_.bob;
    Phone& alice = phones_.alice;
    if (alice.id.empty() || bob.id.empty()) return;
    int unread = 0;
    for (const auto& contact : phones_.call(bob, "listContacts").value("value", Value::array())) {
      if (contact.value("id", "") == alice.id) unread = contact.value("unread", 0);
    }
    // Counted are texts from alice, shown after the read when it was saved.
    int most = 0;
    for (size_t i = run_.bobReadAlice ? run_.bobShownAtRead : 0; i < bob.shown.size(); ++i) {
      const Value& m = bob.shown[i];
      most += m.value("peer", "") == alice.id && !m.contains("system");
    }
    if (unread < 0 || unread > most) {
      fail("bob's unread count for alice is " + std::to_string(unread) + ", at most " + std::to_string(most) +
           " expected");
    }
  }

  TwoPhones& phones_;
  Run& run_;
  std::vector<std::string> problems_;
};

std::string describe(const Run& run) {
  std::ostringstream out;
  for (const auto& r : run.calls)
    out << "  " << r.phone << " " << r.method << " -> " << r.result.dump().substr(0, 160) << "\n";
  return out.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

TEST(ConversationWriteFaults, WithoutFaultsEverythingArrivesOnceAndStays) {
  Conversation c;
  c.play();
  c.restart();
  for (const auto& r : c.run.calls) EXPECT_TRUE(r.ok()) << r.phone << " " << r.method << " " << r.result.dump();
  for (const auto& s : c.run.sent) EXPECT_TRUE(s.acknowledged) << s.text;
  EXPECT_TRUE(c.run.bobReadAlice);
  const Verdict verdict(c);
  EXPECT_TRUE(verdict.problems().empty()) << joined(verdict.problems());
  for (const auto& m : c.phones.bob.shown) {
    EXPECT_EQ(m.contains("expiresAt"), m["text"] == kFleeting[0]) << m.dump();
  }
  for (const auto& text : kFleeting) {
    EXPECT_TRUE(c.phones.call(c.phones.alice, "listMessages", {c.phones.bob.id})["value"].dump().find(text) ==
                std::string::npos)
        << "\"" << text << "\" disappeared";
  }
  EXPECT_GT(c.run.writesAlice, 0);
  EXPECT_GT(c.run.writesBob, 0);
  RecordProperty("writesFirstDevice", c.run.writesAlice);
  RecordProperty("writesSecondDevice", c.run.writesBob);
}

struct FaultCase {
  const char* name;
  Fault fault;
  bool onBob;
};

// Every write the conversation makes on the faulty side, failed in turn.
void everyWriteFailing(const FaultCase& fc) {
  Conversation clean;
  clean.play();
  const int writes = fc.onBob ? clean.run.writesBob : clean.run.writesAlice;
  ASSERT_GT(writes, 0);
  for (int n = 1; n <= writes; ++n) {
    Conversation c(fc.fault, fc.onBob, n);
    c.play();
    c.restart();
    // Up to the chosen write a run goes as the clean one did, so the fault always lands.
    EXPECT_TRUE(c.run.faultFired) << fc.name << ": write " << n << " was never made";
    const Verdict verdict(c);
    EXPECT_TRUE(verdict.problems().empty()) << fc.name << ": write " << n << " of " << writes << " failing\n"
                                            << joined(verdict.problems()) << describe(c.run);
  }
}

TEST(ConversationWriteFaults, OneFailedWriteOfTheFirstDeviceLosesNothing) {
  everyWriteFailing({"alice, once", Fault::Once, false});
}
TEST(ConversationWriteFaults, WritesFailingForAWhileOnTheFirstDeviceLoseNothing) {
  everyWriteFailing({"alice, sticky", Fault::Sticky, false});
}
TEST(ConversationWriteFaults, OneFailedWriteOfTheSecondDeviceLosesNothing) {
  everyWriteFailing({"bob, once", Fault::Once, true});
}
TEST(ConversationWriteFaults, WritesFailingForAWhileOnTheSecondDeviceLoseNothing) {
  everyWriteFailing({"bob, sticky", Fault::Sticky, true});
}

}  // namespace
}  // namespace kx
