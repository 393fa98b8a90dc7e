/*
 * Turns the stored preferences object into what the interface reads, and works out what one
 * operation makes of it. uiPrefsView normalises feature by feature. applyUiPrefsOp finds the
 * affected feature with target, lets propose build its new value from the normalised current one,
 * and stops if that is refused or changes nothing. Otherwise it rebuilds the whole object: the new
 * value, the other features either clean or as stored, then features this version does not know.
 * Nothing is saved here; the caller receives the next object.
 */
#include "kernel/settings/ui_prefs/ui_prefs.h"

#include <set>

#include "kernel/settings/ui_prefs/ui_pref_features.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

const UiPrefFeature* featureNamed(const std::string& name) {
  for (const auto& f : uiPrefFeatures()) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

Value storedFeature(const Value& stored, const char* name) {
  return stored.is_object() && stored.contains(name) ? stored[name] : Value(nullptr);
}

// The part of a feature whose limit may differ between versions.
const Value* limitedPart(const Value& v, const char* member) {
  // Null means the feature has no limited part, and an empty name means the feature's whole value
  // is the limited part.
  if (!member) return nullptr;
  if (*member == '\0') return &v;
  return v.is_object() && v.contains(member) ? &v[member] : nullptr;
}

// True when `clean` is full and `stored` is it with entries beyond this version's limit added at
// the end (lists) or beside it (maps), and otherwise the same.
bool onlyRunsPastTheLimit(const Value& stored, const Value& clean, const char* member, size_t limit) {
  const Value* s = limitedPart(stored, member);
  const Value* c = limitedPart(clean, member);
  if (!s || !c || s->type() != c->type()) return false;
  // A clean part that is not full lost its entries for some other reason than the limit, such as
  // being invalid. A limit of 0 skips this check.
  if (limit > 0 && c->size() != limit) return false;
  if (s->is_array()) {
    if (s->size() <= c->size()) return false;
    // The clean list must be the exact beginning of the stored one. With a limit of 100 and 120
    // stored entries, the first 100 must match; if the third was dropped as invalid, clean[2]
    // holds the stored fourth and the answer is false.
    for (size_t i = 0; i < c->size(); ++i) {
      if ((*s)[i] != (*c)[i]) return false;
    }
  } else if (s->is_object()) {
    if (s->size() <= c->size()) return false;
    for (auto it = c->begin(); it != c->end(); ++it) {
      if (!s->contains(it.key()) || (*s)[it.key()] != it.value()) return false;
    }
  } else {
    return false;
  }
  if (*member == '\0') return true;
  // Outside the limited part, the stored value must already be clean.
  Value restStored = stored, restClean = clean;
  restStored.erase(member);
  restClean.erase(member);
  return restStored == restClean;
}

// Private-folder entries this version cannot read, or more than it may hold.
bool privateFolderWouldLose(const Value& stored, const PrefContext& ctx) {
  const Value folder = storedFeature(stored, "privateFolder");
  const Value* entries = arrayAt(folder, "entries");
  if (!entries) return false;
  // Normalising drops entries, so a differing count means that writing the result back would lose
  // some of them.
  return normalisePrivateFolder(folder, ctx)["entries"].size() != entries->size();
}

Value currentOf(const Value& stored, const UiPrefFeature& f, const PrefContext& ctx) {
  return f.normalise(storedFeature(stored, f.name), ctx);
}

// The new value of the operation's feature, or a refusal.
std::pair<std::string, std::string> target(const Value& op) {
  if (!op.is_object()) return {"", "unknown-op"};
  const auto kind = textAt(op, "kind");
  if (!kind) return {"", "unknown-op"};
  // A replaceable feature's own name is a kind that replaces it whole. The fixed kinds below map
  // to the feature they edit, so "unblock" leads to "blocks".
  if (const UiPrefFeature* f = featureNamed(*kind); f && f->replaceable) return {f->name, ""};
  if (*kind == "poll") return {"polls", ""};
  if (*kind == "block" || *kind == "unblock" || *kind == "blockMode") return {"blocks", ""};
  if (*kind == "idleLock") return {"idleLock", ""};
  if (*kind == "privateFolderRemove") return {"privateFolder", ""};
  if (*kind == "privateFolderLock") return {"privateFolderLock", ""};
  return {"", "unknown-op"};
}

// An empty `error` means the proposal is accepted, and only then does `value` count.
struct Proposal {
  std::string error;
  Value value;
};

// Relies on target having accepted `op`: `kind` is then text and `name` a known feature, so
// neither is checked again. Edits are made on a normalised copy; `stored` stays untouched.
Proposal propose(const Value& stored, const Value& op, const std::string& name, const PrefContext& ctx) {
  const std::string kind = op["kind"].get<std::string>();
  const UiPrefFeature& f = *featureNamed(name);
  Value current = currentOf(stored, f, ctx);

  if (f.replaceable && kind == name) {
    const Value given = op.contains(name) ? op[name] : Value(nullptr);
    // Without this check, a missing member would reach the normaliser as an empty feature and
    // could clear what the user has.
    if (*f.member && !(given.is_object() && given.contains(f.member))) return {"invalid", {}};
    if (name == "quickReplies") {
      // The normaliser silently skips faulty replies, so the fault has to be found first for the
      // user to be told of it.
      if (std::string fault = quickReplyFault(given); !fault.empty()) return {fault, {}};
    }
    if (name == "privateFolder" && privateFolderWouldLose(stored, ctx)) return {"locked", {}};
    return {"", f.normalise(given, ctx)};
  }
  if (kind == "poll") {
    const auto chat = textAt(op, "chatId");
    if (!chat || !ctx.knownConversation(*chat)) return {"invalid", {}};
    Value list = current.contains(*chat) ? current[*chat] : Value::array();
    if (boolAt(op, "remove", false)) {
      const auto id = textAt(op, "id");
      if (!id) return {"invalid", {}};
      Value kept = Value::array();
      for (const auto& p : list) {
        if (p["id"] != *id) kept.push_back(p);
      }
      // A conversation without polls loses its key, so it no longer counts towards kMaxPollChats.
      if (kept.empty()) current.erase(*chat);
      else current[*chat] = kept;
      return {"", current};
    }
    Value poll = normalisePoll(op.value("poll", Value()));
    if (poll.is_null()) return {"invalid", {}};
    bool replaced = false;
    // A poll with a known id is replaced in its place, which works even when the limits below are
    // reached.
    for (auto& p : list) {
      if (p["id"] == poll["id"]) {
        p = poll;
        replaced = true;
      }
    }
    if (!replaced) {
      if (list.size() >= kMaxPollsPerChat) return {"full", {}};
      // The limit on conversations applies only when this poll would add a new one.
      if (!current.contains(*chat) && current.size() >= kMaxPollChats) return {"full", {}};
      list.push_back(poll);
    }
    current[*chat] = list;
    return {"", current};
  }
  if (kind == "block" || kind == "unblock" || kind == "blockMode") {
    const auto contact = textAt(op, "contactId");
    Value& list = current["list"];
    // `found` stays at the end when the contact is missing or not listed: unblock then changes
    // nothing and still succeeds, while blockMode is refused.
    auto found = list.end();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (contact && (*it)["contactId"] == *contact) found = it;
    }
    if (kind == "unblock") {
      if (found != list.end()) list.erase(found);
      return {"", current};
    }
    if (kind == "blockMode") {
      if (found == list.end() || !op.contains("muteOnly") || !op["muteOnly"].is_boolean()) return {"invalid", {}};
      (*found)["muteOnly"] = op["muteOnly"];
      return {"", current};
    }
    // Only a new block asks whether the contact is known; unblock and blockMode work on whatever
    // entry the list holds.
    if (!contact || !ctx.knownContact(*contact)) return {"invalid", {}};
    const Value entry = {{"contactId", *contact},
                         {"blockedAt", wholeAt(op, "at", 0, INT64_MAX / 2).value_or(ctx.now)},
                         {"muteOnly", boolAt(op, "muteOnly", false)}};
    if (found != list.end()) {
      *found = entry;
    } else {
      if (list.size() >= kMaxBlocks) return {"full", {}};
      list.push_back(entry);
    }
    return {"", current};
  }
  if (kind == "idleLock") {
    const auto minutes = wholeIn(op.value("minutes", Value()), 0, 60);
    // A number of minutes that the normaliser would alter is refused, not quietly adjusted.
    if (!minutes || normaliseIdleLock(*minutes, ctx) != *minutes) return {"invalid", {}};
    return {"", *minutes};
  }
  if (kind == "privateFolderRemove") {
    const auto id = textAt(op, "id");
    if (!id) return {"invalid", {}};
    // `current` holds only the entries this version can read, so saving it after a removal would
    // drop the others too.
    if (privateFolderWouldLose(stored, ctx)) return {"locked", {}};
    Value& entries = current["entries"];
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if ((*it)["id"] == trimmed(*id)) {
        entries.erase(it);
        break;
      }
    }
    return {"", current};
  }
  // privateFolderLock
  const Value lock = normalisePrivateFolderLock(op.value("lock", Value()), ctx);
  if (lock.is_null()) return {"invalid", {}};
  // A lock that is already set cannot be exchanged for another here. Proposing the same lock again
  // is accepted and ends as no change.
  if (!current.is_null() && current != lock) return {"locked", {}};
  return {"", lock};
}

}  // namespace

Value uiPrefsView(const Value& stored, const PrefContext& ctx) {
  Value view = Value::object();
  for (const auto& f : uiPrefFeatures()) view[f.name] = currentOf(stored, f, ctx);
  return view;
}

UiPrefsChange applyUiPrefsOp(const Value& stored, const Value& op, const PrefContext& ctx) {
  const auto [name, refusal] = target(op);
  if (!refusal.empty()) return {refusal, false, {}};
  Proposal proposal = propose(stored, op, name, ctx);
  if (!proposal.error.empty()) return {proposal.error, false, {}};
  const UiPrefFeature& changedFeature = *featureNamed(name);
  // The comparison is with the normalised value, so an operation that changes nothing visible does
  // not cause a write, even if the stored form is untidy.
  if (proposal.value == currentOf(stored, changedFeature, ctx)) return {"", false, {}};

  Value next = Value::object();
  // One budget covers over-long known features and unknown ones, and the known ones draw on it
  // first.
  size_t budget = kKeptCharacters;
  for (const auto& f : uiPrefFeatures()) {
    if (f.name == name) {
      next[f.name] = proposal.value;
      continue;
    }
    const Value was = storedFeature(stored, f.name);
    const Value clean = currentOf(stored, f, ctx);
    // A stored value is kept only if normalising changed it and the difference is just the limit;
    // the private folder is kept whatever the difference. Other differences are replaced by the
    // clean value.
    const bool keepAsItWas = !was.is_null() && was != clean &&
                             (onlyRunsPastTheLimit(was, clean, f.limited, f.limit) || std::string(f.name) == "privateFolder");
    const size_t size = keepAsItWas ? was.dump().size() : 0;
    if (keepAsItWas && size <= budget) {
      budget -= size;
      // The stored value goes back unread, because the clean one would cut off what another
      // version added.
      next[f.name] = was;
    } else if (!(clean.is_null() && was.is_null())) {
      next[f.name] = clean;
    }
  }
  if (stored.is_object()) {
    size_t unknown = 0;
    for (auto it = stored.begin(); it != stored.end() && unknown < kKeptUnknownFeatures; ++it) {
      if (featureNamed(it.key())) continue;
      const size_t size = it.key().size() + it.value().dump().size();
      // One feature that is too large does not end the loop. With 62144 left, one of 70000 is
      // skipped and a later one of 500 still fits.
      if (size > budget) continue;
      budget -= size;
      ++unknown;
      next[it.key()] = it.value();
    }
  }
  return {"", true, std::move(next)};
}

}  // namespace kx
