// Reading and changing the interface preferences when they are full: every list at its limit,
// 5000 contacts known. The interface reads them on every start and after each change, and every
// change normalises every feature once.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>

#include "kernel/settings/ui_prefs/ui_prefs.h"

namespace {

// Pads the decimal number with zeros to 64 characters, so an id has 66 in all: 42 becomes "05",
// then 62 zeros, then "42". Different numbers give different ids.
std::string contactId(int i) {
  std::string hex = std::to_string(i);
  return "05" + std::string(64 - hex.size(), '0') + hex;
}

// The lookup lambda captures this, so a Full has to stay where it was built: the ctx of a copied
// or moved one would still search the contacts of the first.
struct Full {
  std::unordered_set<std::string> contacts;
  kx::PrefContext ctx;
  kx::Value stored = kx::Value::object();

  Full() {
    for (int i = 0; i < 5000; ++i) contacts.insert(contactId(i));
    ctx.knownContact = [this](const std::string& id) { return contacts.count(id) > 0; };
    ctx.knownConversation = ctx.knownContact;
    ctx.now = 1'800'000'000'000;
    kx::Value colours = kx::Value::object(), blocks = kx::Value::array(), days = kx::Value::object();
    for (int i = 0; i < 5000; ++i) {
      if (i < 2000) colours[contactId(i)] = "rav";
      blocks.push_back({{"contactId", contactId(i)}, {"blockedAt", i}, {"muteOnly", i % 2 == 0}});
      // The remainders keep the dates valid in any month: day runs from 1 to 28 and month from 1
      // to 12. For i = 499 that gives day 24 of month 8.
      if (i < 500) days[contactId(i)] = {{"day", 1 + i % 28}, {"month", 1 + i % 12}, {"label", "birthday"}};
    }
    kx::Value notes = kx::Value::array();
    for (int i = 0; i < 5000; ++i)
      notes.push_back({{"id", "n" + std::to_string(i)}, {"title", "A note"}, {"body", std::string(200, 'x')}, {"createdAt", i}});
    kx::Value replies = kx::Value::array();
    for (int i = 0; i < 100; ++i)
      replies.push_back({{"id", "q" + std::to_string(i)}, {"label", "On my way"}, {"text", "Be there in ten minutes."}, {"order", i}});
    stored = {{"chatColors", {{"byChat", colours}}}, {"blocks", {{"list", blocks}}}, {"contactDays", {{"days", days}}},
              {"notesBook", {{"notes", notes}}}, {"quickReplies", {{"items", replies}}}, {"idleLock", 5}};
  }
};

// The fixture is built before the loop, so filling it is not timed. DoNotOptimize keeps the
// compiler from dropping a view nobody reads.
void readFullPreferences(benchmark::State& state) {
  Full f;
  for (auto _ : state) benchmark::DoNotOptimize(kx::uiPrefsView(f.stored, f.ctx));
}
BENCHMARK(readFullPreferences)->Unit(benchmark::kMillisecond);

void changeTheIdleLockOfFullPreferences(benchmark::State& state) {
  Full f;
  // 15 differs from the idleLock of 5 in the stored value, so the operation asks for a real
  // change.
  const kx::Value op = {{"kind", "idleLock"}, {"minutes", 15}};
  for (auto _ : state) benchmark::DoNotOptimize(kx::applyUiPrefsOp(f.stored, op, f.ctx));
}
BENCHMARK(changeTheIdleLockOfFullPreferences)->Unit(benchmark::kMillisecond);

}  // namespace
