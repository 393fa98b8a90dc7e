/*
 * Pins down how stored interface preferences are read, changed and kept. uiPrefsView turns
 * whatever is stored into a complete, cleaned form, and applyUiPrefsOp takes the stored value plus
 * one operation and returns an error code, a changed flag and the next value to store. Most tests
 * call these two on plain values with a fixed context, feeding next back in as stored where
 * several steps build on each other. One test goes through the kernel and a second start on the
 * same directory, and the last checks the whole-word matching used for keyword alerts.
 */
#include <gtest/gtest.h>

#include <set>

#include "kernel/settings/ui_prefs/attention_rules.h"
#include "kernel/settings/ui_prefs/ui_pref_features.h"
#include "kernel/settings/ui_prefs/ui_prefs.h"
#include "tests/support/kernel_on_disk.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');
const std::string kGone = "05" + std::string(64, 'f');

// Two contacts are known. kGone has the same shape as their ids but is unknown, so entries for it
// are dropped for that reason and not for their format. The fixed now keeps results repeatable.
PrefContext context() {
  PrefContext ctx;
  ctx.knownContact = [](const std::string& id) { return id == kAda || id == kBo; };
  ctx.knownConversation = ctx.knownContact;
  ctx.now = 1'000'000;
  return ctx;
}

Value view(const Value& stored) { return uiPrefsView(stored, context()); }

TEST(UiPrefsReading, EveryFeatureHasItsEmptyFormAndMalformedDataNeverFails) {
  const Value empty = view(Value::object());
  EXPECT_EQ(empty["idleLock"], 0);
  EXPECT_EQ(empty["sounds"], (Value{{"global", "chime"}, {"perChat", Value::object()}, {"volume", 70}}));
  EXPECT_EQ(empty["chatBackdrop"]["fallback"], (Value{{"preset", "nat"}, {"dim", 0}}));
  EXPECT_EQ(empty["searchHistory"]["enabled"], true);
  EXPECT_TRUE(empty["privateFolderLock"].is_null());
  // Ties the view to the feature list: a feature that is registered but missing from the view, or
  // the other way round, changes one of the two sizes.
  EXPECT_EQ(empty.size(), uiPrefFeatures().size());
  // Every feature holding the wrong type, or junk inside, reads as its empty form.
  Value junk = Value::object();
  // The same array goes under each registered name, so a feature added later is covered without
  // touching this test.
  for (const auto& f : uiPrefFeatures()) junk[f.name] = Value::array({1, "x", nullptr});
  EXPECT_EQ(view(junk), empty);
}

TEST(UiPrefsReading, ConversationsThatDoNotExistAreLeftOut) {
  const Value stored = {{"chatColors", {{"byChat", {{kAda, "rav"}, {kGone, "sand"}, {kBo, "purple"}}}}},
                        {"blocks", {{"list", Value::array({{{"contactId", kGone}}, {{"contactId", kBo}, {"muteOnly", true}}})}}},
                        {"contactDays", {{"days", {{kAda, {{"day", 29}, {"month", 2}}}, {kBo, {{"day", 30}, {"month", 2}}},
                                                   {kGone, {{"day", 1}, {"month", 1}}}}}}}};
  const Value v = view(stored);
  // kGone goes because it is unknown. kBo is a known contact, but "purple" is not an accepted
  // colour, so the entry goes as well.
  EXPECT_EQ(v["chatColors"]["byChat"], (Value{{kAda, "rav"}}));
  // A block stored without a time is kept and reads as blockedAt 0.
  EXPECT_EQ(v["blocks"]["list"], Value::array({{{"contactId", kBo}, {"blockedAt", 0}, {"muteOnly", true}}}));
  // 29 February is accepted since no year is stored, while kBo's 30 February is dropped.
  EXPECT_EQ(v["contactDays"]["days"].size(), 1u) << "February has at most 29 days; unknown contacts go";
  EXPECT_EQ(v["contactDays"]["days"][kAda]["label"], "");
}

TEST(UiPrefsReading, ShortcutsAreWrittenOneWayAndTheReservedOnesDropped) {
  // An empty result means the combination is refused. Accepted ones list modifiers as Ctrl, Alt,
  // Shift, Meta whatever order they came in, so shift+alt+control+x becomes Ctrl+Alt+Shift+X.
  // Aliases are resolved too: mod to Ctrl, opt to Alt, cmd to Meta, left to ArrowLeft. A letter
  // needs more than Shift beside it, whereas F5 and Escape may stand alone. Two ordinary keys, as
  // in ctrl+a+b, are refused.
  const std::vector<std::pair<Value, std::string>> cases = {
      {"ctrl+shift+k", "Ctrl+Shift+K"},  {"Ctrl+W", ""},           {"K", ""},
      {"F5", "F5"},                      {"esc", "Escape"},        {Value::array({"cmd", "k"}), "Meta+K"},
      {"shift+alt+control+x", "Ctrl+Alt+Shift+X"}, {"mod+,", "Ctrl+,"}, {"ctrl+a+b", ""},
      {"ctrl+alt+shift+meta+win+k", ""}, {"alt+f4", ""},           {"cmd+l", ""},
      {"ctrl+pageup", "Ctrl+PageUp"},    {"ctrl+f25", ""},         {"opt+left", "Alt+ArrowLeft"},
      {"shift+k", ""},                   {"shift+f5", "Shift+F5"}, {"shift+esc", "Shift+Escape"},
      {"shift+ctrl+k", "Ctrl+Shift+K"},  {42, ""}};
  for (const auto& [combo, expected] : cases) EXPECT_EQ(normaliseCombo(combo), expected) << combo.dump();
  const Value v = view({{"keybinds", {{"custom", Value::array({{{"action", "chats.find"}, {"combo", "ctrl+j"}},
                                                                 {{"action", "launch.rockets"}, {"combo", "ctrl+r"}},
                                                                 {{"action", "nav.back"}, {"combo", "ctrl+w"}}})}}}});
  // launch.rockets is not a known action, and Ctrl+W is refused as in the table above, so one
  // binding is left, in its normalised spelling.
  EXPECT_EQ(v["keybinds"]["custom"], Value::array({{{"action", "chats.find"}, {"combo", "Ctrl+J"}}}));
}

TEST(UiPrefsReading, ListsAreCleanedByTheirOwnRules) {
  const Value stored = {
      {"wordFilter", {{"words", Value::array({"  Ål ", "zebra", "ærlig", "øl", "abe", "x", "ZEBRA"})}}},
      {"searchHistory", {{"items", Value::array({{{"query", "Kestrel"}, {"at", 5}},
                                                  {{"query", "kestrel "}, {"at", 9}},
                                                  {{"query", "old"}, {"at", 1}, {"fixed", true}},
                                                  {{"query", "OLD"}, {"at", 2}}})}}},
      {"chatBackdrop", {{"fallback", {{"preset", "skov"}, {"dim", 83}}},
                        {"byChat", {{kAda, {{"preset", "gitter"}, {"dim", 37.9}}}, {kBo, {{"preset", "neon"}}}}}}},
      {"readLater", {{"links", Value::array({{{"url", "https://example.org/a"}},
                                              {{"url", "https://example.org/a"}},
                                              {{"url", "ftp://example.org"}},
                                              {{"url", "https:///nohost"}},
                                              {{"url", "http://a b"}}})}}},
      {"contactGroups", {{"groups", Value::array({{{"id", "g2"}, {"name", "work"}, {"members", Value::array({kBo, kAda, kGone, kAda})}},
                                                  {{"id", "g1"}, {"name", "Family"}},
                                                  {{"id", "g3"}, {"name", "WORK"}}})}}}};
  const Value v = view(stored);
  // Words are trimmed, lowercased and freed of duplicates, so "  Ål " becomes "ål" and ZEBRA
  // merges with zebra; the single letter x is dropped. The order is the Danish one, æ, ø, å after
  // z. Sorting by UTF-8 bytes would put å before æ.
  EXPECT_EQ(v["wordFilter"]["words"], Value::array({"abe", "zebra", "ærlig", "øl", "ål"}));
  // Queries that differ in case or outer spaces are one entry. The later use gives the spelling
  // and time, while the fixed mark survives from either: "old" at 1 was fixed, "OLD" at 2 was not,
  // and the result is "OLD" at 2, fixed.
  EXPECT_EQ(v["searchHistory"]["items"],
            Value::array({{{"query", "kestrel"}, {"at", 9}, {"fixed", false}}, {{"query", "OLD"}, {"at", 2}, {"fixed", true}}}));
  // Dimming is brought to a permitted step: 83 reads as 80, and 37.9 below reads as 35 and not 40.
  EXPECT_EQ(v["chatBackdrop"]["fallback"]["dim"], 80);
  // "neon" is not a known preset, so kBo loses the whole entry and does not fall back to some
  // other preset.
  EXPECT_EQ(v["chatBackdrop"]["byChat"], (Value{{kAda, {{"preset", "gitter"}, {"dim", 35}}}}));
  // What remains is the first https link. The others are a repeat of it, an ftp address, one
  // without a host and one with a space in it.
  EXPECT_EQ(v["readLater"]["links"].size(), 1u);
  // Names are compared without case, so "WORK" is a duplicate of "work" and the earlier group
  // stays. The groups come out by name, Family first although it was stored second. Members lose
  // the repeated kAda and the unknown kGone and are put in order.
  ASSERT_EQ(v["contactGroups"]["groups"].size(), 2u);
  EXPECT_EQ(v["contactGroups"]["groups"][0]["name"], "Family");
  EXPECT_EQ(v["contactGroups"]["groups"][1]["members"], Value::array({kAda, kBo}));
}

// Leaves stored untouched; a caller that wants the effect has to take over next from the result.
UiPrefsChange change(const Value& stored, const Value& op) { return applyUiPrefsOp(stored, op, context()); }

TEST(UiPrefsChanges, RefusalsCarryTheirCodes) {
  const Value stored = Value::object();
  // Each operation breaks one rule against empty preferences. A bare string has no kind, so it is
  // an unknown operation even when it spells a real one. Minutes must be a number from the offered
  // choices, so both 2 and "5" fail. blockMode fails for kAda, a known contact, because nobody is
  // blocked yet. A poll needs more than one option and a known chat.
  const std::vector<std::pair<Value, std::string>> cases = {
      {{{"kind", "teleport"}}, "unknown-op"},
      {"idleLock", "unknown-op"},
      {{{"kind", "idleLock"}, {"minutes", 2}}, "invalid"},
      {{{"kind", "idleLock"}, {"minutes", "5"}}, "invalid"},
      {{{"kind", "keywords"}, {"keywords", Value::array()}}, "invalid"},
      {{{"kind", "keywords"}, {"keywords", Value::object()}}, "invalid"},
      {{{"kind", "quickReplies"}, {"quickReplies", {{"items", Value::array({{{"id", "a b"}, {"label", "x"}, {"text", "y"}}})}}}},
       "invalid-id"},
      {{{"kind", "quickReplies"}, {"quickReplies", {{"items", Value::array({{{"id", "q1"}, {"label", " "}, {"text", "y"}}})}}}},
       "empty-label"},
      {{{"kind", "quickReplies"},
        {"quickReplies", {{"items", Value::array({{{"id", "q1"}, {"label", std::string(41, 'l')}, {"text", "y"}}})}}}},
       "label-too-long"},
      {{{"kind", "quickReplies"}, {"quickReplies", {{"items", Value::array({{{"id", "q1"}, {"label", "x"}, {"text", ""}}})}}}},
       "empty-text"},
      {{{"kind", "quickReplies"},
        {"quickReplies", {{"items", Value::array({{{"id", "q1"}, {"label", "x"}, {"text", std::string(2001, 't')}}})}}}},
       "text-too-long"},
      {{{"kind", "block"}, {"contactId", kGone}}, "invalid"},
      {{{"kind", "blockMode"}, {"contactId", kAda}, {"muteOnly", true}}, "invalid"},
      {{{"kind", "poll"}, {"chatId", kAda}, {"poll", {{"id", "p"}, {"question", "?"}, {"options", Value::array({{{"id", "a"}, {"text", "A"}}})}}}},
       "invalid"},
      {{{"kind", "poll"}, {"chatId", kGone}, {"poll", Value::object()}}, "invalid"},
      {{{"kind", "privateFolderLock"}, {"lock", "abc"}}, "invalid"},
  };
  for (const auto& [op, code] : cases) EXPECT_EQ(change(stored, op).error, code) << op.dump();
}

// The vote names both real options and one that does not exist, and the poll is not marked multi.
// Reading it back therefore has to cut the vote down to "y".
Value poll(const std::string& id) {
  return {{"id", id}, {"question", "Lunch?"}, {"options", Value::array({{{"id", "y"}, {"text", "Yes"}}, {{"id", "n"}, {"text", "No"}}})},
          {"votes", {{"me", Value::array({"y", "n", "zz"})}}}};
}

TEST(UiPrefsChanges, PollsBlocksAndTheIdleLock) {
  Value stored = Value::object();
  // Acts as a caller would: it expects no error, takes over next when something changed, and
  // passes the changed flag on.
  auto step = [&](const Value& op) {
    UiPrefsChange c = change(stored, op);
    EXPECT_EQ(c.error, "") << op.dump();
    if (c.changed) stored = c.next;
    return c.changed;
  };
  // p0 to p19 fill the chat with 20 polls, so p20 is refused as full. p3 is still accepted because
  // it matches a poll already there and needs no new place.
  for (int i = 0; i < 20; ++i) step({{"kind", "poll"}, {"chatId", kAda}, {"poll", poll("p" + std::to_string(i))}});
  EXPECT_EQ(change(stored, {{"kind", "poll"}, {"chatId", kAda}, {"poll", poll("p20")}}).error, "full");
  EXPECT_FALSE(step({{"kind", "poll"}, {"chatId", kAda}, {"poll", poll("p3")}})) << "the same poll again changes nothing";
  EXPECT_EQ(view(stored)["polls"][kAda][0]["votes"]["me"], Value::array({"y"})) << "one choice unless multi";
  step({{"kind", "poll"}, {"chatId", kAda}, {"remove", true}, {"id", "p0"}});
  EXPECT_EQ(view(stored)["polls"][kAda].size(), 19u);

  step({{"kind", "block"}, {"contactId", kBo}, {"at", 77}});
  // Switching the mode must leave the block's original time alone, so blockedAt is still 77
  // afterwards.
  step({{"kind", "blockMode"}, {"contactId", kBo}, {"muteOnly", true}});
  EXPECT_EQ(view(stored)["blocks"]["list"], Value::array({{{"contactId", kBo}, {"blockedAt", 77}, {"muteOnly", true}}}));
  step({{"kind", "unblock"}, {"contactId", kBo}});
  EXPECT_EQ(view(stored)["blocks"]["list"], Value::array());

  EXPECT_TRUE(step({{"kind", "idleLock"}, {"minutes", 15}}));
  // Setting the value already stored is no error, but it reports no change, so there is nothing to
  // save.
  EXPECT_FALSE(step({{"kind", "idleLock"}, {"minutes", 15}}));
  EXPECT_EQ(view(stored)["idleLock"], 15);
}

TEST(UiPrefsChanges, WhatANewerVersionStoredSurvivesAnUnrelatedChange) {
  Value replies = Value::array();
  // 150 replies exceed what the view shows, and each has an extra "order" key.
  for (int i = 0; i < 150; ++i)
    replies.push_back({{"id", "q" + std::to_string(i)}, {"label", "L"}, {"text", "T"}, {"order", i}});
  const Value stored = {{"quickReplies", {{"items", replies}}},
                        {"hologram", {{"mode", "3d"}}},
                        {"chatColors", {{"byChat", {{kAda, "rav"}, {kGone, "sand"}}}}}};
  // The limit of 100 applies to reading; the assertions below show that the surplus stays in
  // storage.
  EXPECT_EQ(view(stored)["quickReplies"]["items"].size(), 100u);
  const UiPrefsChange c = change(stored, {{"kind", "idleLock"}, {"minutes", 5}});
  ASSERT_TRUE(c.changed);
  EXPECT_EQ(c.next["quickReplies"]["items"].size(), 150u) << "all 150 kept";
  EXPECT_EQ(c.next["hologram"], stored["hologram"]) << "an unknown feature is kept";
  // The operation touched idleLock, yet kGone's colour is gone: a change also writes cleaned forms
  // of other features. The replies escape this because the cleaned list would be cut from 150 to
  // 100 and lose data.
  EXPECT_EQ(c.next["chatColors"]["byChat"], (Value{{kAda, "rav"}})) << "an unknown conversation is not a longer list";
  EXPECT_EQ(c.next["idleLock"], 5);

  // Changing the quick replies themselves writes this version's form.
  const UiPrefsChange own = change(stored, {{"kind", "quickReplies"}, {"quickReplies", {{"items", Value::array()}}}});
  // Here the operation names the feature itself, so the 150 stored replies are really replaced by
  // the empty list.
  EXPECT_EQ(own.next["quickReplies"]["items"], Value::array());
}

TEST(UiPrefsChanges, ThePrivateFolderKeepsWhatItCannotRead) {
  // Entry b has text where a byte count belongs, so it cannot be read as an entry.
  const Value stored = {{"privateFolder", {{"entries", Value::array({{{"id", "a"}, {"name", "Alpha"}, {"bytes", 10}},
                                                                      {{"id", "b"}, {"name", "Beta"}, {"bytes", "unreadable"}}})}}}};
  // Even removing the readable entry a is refused, since writing the folder back in its cleaned
  // form would lose b.
  EXPECT_EQ(change(stored, {{"kind", "privateFolderRemove"}, {"id", "a"}}).error, "locked");
  EXPECT_EQ(change(stored, {{"kind", "privateFolder"}, {"privateFolder", {{"entries", Value::array()}}}}).error, "locked");
  const UiPrefsChange other = change(stored, {{"kind", "idleLock"}, {"minutes", 1}});
  // An unrelated change carries the folder over as stored, with b included.
  EXPECT_EQ(other.next["privateFolder"], stored["privateFolder"]);

  const std::string lock(180, 'a'), otherLock(180, 'b');
  Value locked = change(Value::object(), {{"kind", "privateFolderLock"}, {"lock", lock}}).next;
  EXPECT_EQ(locked["privateFolderLock"], lock);
  // Repeating the current lock is accepted as no change, while a different one is refused as long
  // as a lock is set.
  EXPECT_FALSE(change(locked, {{"kind", "privateFolderLock"}, {"lock", lock}}).changed);
  EXPECT_EQ(change(locked, {{"kind", "privateFolderLock"}, {"lock", otherLock}}).error, "locked");
}

TEST(UiPrefsOperations, ReadAndChangedThroughTheKernel) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  // Blocking needs a known contact, so Ada has to be added before the block operation below.
  k.value("addContact", {kAda, "Ada"});
  EXPECT_EQ(k.value("getUiPrefs")["idleLock"], 0);
  EXPECT_EQ(k.value("uiPrefsOp", {{{"kind", "idleLock"}, {"minutes", 1}}}), (Value{{"ok", true}}));
  EXPECT_EQ(k.value("uiPrefsOp", {{{"kind", "block"}, {"contactId", kAda}}}), (Value{{"ok", true}}));
  // A refused operation comes back as a value with ok false and the code, and the stored minute
  // setting stays at 1.
  EXPECT_EQ(k.value("uiPrefsOp", {{{"kind", "idleLock"}, {"minutes", 7}}}), (Value{{"ok", false}, {"error", "invalid"}}));
  const Value prefs = k.value("getUiPrefs");
  EXPECT_EQ(prefs["idleLock"], 1);
  ASSERT_EQ(prefs["blocks"]["list"].size(), 1u);
  EXPECT_EQ(prefs["blocks"]["list"][0]["contactId"], kAda);
  EXPECT_GT(prefs["blocks"]["list"][0]["blockedAt"].get<int64_t>(), 0) << "blocked now when no time is given";

  // The next start reads the same preferences back from the sealed settings.
  auto dir = k.dir;
  // Passing the first kernel's directory lets this one load what the operations above saved.
  test::KernelOnDisk again(dir);
  EXPECT_EQ(again.value("getUiPrefs")["idleLock"], 1);
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(KeywordAlerts, AWordCountsOnlyWhereNoLetterOrDigitTouchesIt) {
  // \xC3\xA6 is æ in UTF-8 and counts as a letter, so "æart" does not contain the word. The
  // literal is split after \xA6 because the a of "art" would otherwise be read as another hex
  // digit. "smart art" shows that the search goes on after a rejected hit, and \xC3\x86 (Æ)
  // against æ that case is ignored beyond ASCII.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"art!", "art", true},         {"party", "art", false},         {"ART", "art", true},
      {"\xC3\xA6" "art", "art", false}, {"art\xC3\xA6", "art", false}, {"art2", "art", false},
      {"(art)", "art", true},        {"smart art", "art", true},      {"", "art", false},
      {"\xC3\x86GIR", "\xC3\xA6gir", true}};
  for (const auto& [text, word, expected] : cases) EXPECT_EQ(containsWord(text, word), expected) << text;
}

}  // namespace
}  // namespace kx
