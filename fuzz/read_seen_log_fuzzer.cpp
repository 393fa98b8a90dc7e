// Whatever "seen.bin" holds once opened: the log holds exactly the well-stamped entries of a
// well-formed file (none of any other file), keeps counting them as seen, and after a poll writes
// what a new log reads again to the same entries: those stamped within the keeping time, at most
// the newest kSeenMaxEntries.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/stored_profile.h"
#include "kernel/delivery/seen_log.h"
#include "kernel/protocol/nesting_limit.h"

namespace {

const std::string kOwner = "05" + std::string(64, 'e');

std::unique_ptr<kx::SeenLog> logOver(kx::fuzz::StoredProfile& profile) {
  return std::make_unique<kx::SeenLog>(profile.sealedFile(kx::kSeenFile, [] { return kx::Value::object(); }),
                                       profile.wall);
}

// The entries a well-formed file holds, and its owner.
std::pair<std::string, std::map<std::string, int64_t>> entriesOf(const kx::Value& stored) {
  std::map<std::string, int64_t> seen;
  if (!stored.is_object() || stored.value("v", kx::Value()) != 1 || !stored.contains("owner") ||
      !stored["owner"].is_string() || !stored.contains("seen") || !stored["seen"].is_object()) {
    return {kOwner, seen};
  }
  for (auto it = stored["seen"].begin(); it != stored["seen"].end(); ++it) {
    if (it.value().is_number_integer()) seen[it.key()] = it.value().get<int64_t>();
  }
  return {stored["owner"].get<std::string>(), seen};
}

// What a commit at `now` keeps: nothing stamped more than the keeping time ago, then the newest.
std::map<std::string, int64_t> keptAt(std::map<std::string, int64_t> seen, int64_t now) {
  std::erase_if(seen, [now](const auto& entry) { return static_cast<__int128>(now) - entry.second > kx::kSeenKeepMs; });
  if (seen.size() <= kx::kSeenMaxEntries) return seen;
  std::vector<std::pair<int64_t, std::string>> byAge;
  for (const auto& [key, at] : seen) byAge.emplace_back(at, key);
  std::sort(byAge.begin(), byAge.end());
  for (size_t i = 0; i < byAge.size() - kx::kSeenMaxEntries; ++i) seen.erase(byAge[i].second);
  return seen;
}

void expectSeen(kx::SeenLog& log, const std::string& owner, const std::map<std::string, int64_t>& seen) {
  if (log.size() != seen.size()) __builtin_trap();
  for (const auto& [key, at] : seen) {
    if (log.note(owner, key)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kx::fuzz::StoredProfile profile;
  profile.place(kx::kSeenFile, text);
  auto first = logOver(profile);
  profile.run(first->load());

  auto [owner, seen] = entriesOf(kx::parseOutsideJson(text));
  expectSeen(*first, owner, seen);

  std::string fresh = "h:fresh";
  while (seen.count(fresh)) fresh += '!';
  if (!first->note(owner, fresh)) __builtin_trap();
  profile.run(first->commit());
  seen[fresh] = profile.wall.nowMs();
  const auto kept = keptAt(std::move(seen), profile.wall.nowMs());
  expectSeen(*first, owner, kept);

  auto second = logOver(profile);
  profile.run(second->load());
  expectSeen(*second, owner, kept);
  return 0;
}
