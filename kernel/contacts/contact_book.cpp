#include "kernel/contacts/contact_book.h"

#include <algorithm>
#include <cctype>

#include "kernel/kernel_error.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/storage/storage_error.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

bool isNotice(const Value& message) { return message.contains("system"); }

}  // namespace

const Value* findContact(const Value& store, const std::string& peer) {
  if (!store.contains("contacts") || !store["contacts"].is_array()) return nullptr;
  for (const auto& c : store["contacts"]) {
    if (c.is_object() && asciiLower(textField(c, "id")) == peer) return &c;
  }
  return nullptr;
}

Value* findContact(Value& store, const std::string& peer) {
  return const_cast<Value*>(findContact(static_cast<const Value&>(store), peer));
}

Task<Value> addContact(AccountManager& accounts, const std::string& idOrLink, const std::string& name, int64_t now) {
  const AccountIdentity* me = accounts.me();
  if (!me) throw KernelError(texts::kNoAccount);
  const std::string id = parseAccountId(idOrLink);
  if (id == me->id) throw KernelError(texts::kOwnId);
  const std::string cleanName = cutCharacters(trimmed(name), kMaxContactName);

  Value& store = accounts.store();
  if (!store.contains("contacts") || !store["contacts"].is_array()) store["contacts"] = Value::array();
  Value& contacts = store["contacts"];
  Value* record = nullptr;
  for (auto& c : contacts) {
    if (c.is_object() && asciiLower(textField(c, "id")) == id) record = &c;
  }
  const bool added = record == nullptr;
  const Value before = added ? Value() : *record;
  if (record) {
    (*record)["request"] = false;
    if (!cleanName.empty()) (*record)["name"] = cleanName;
  } else {
    contacts.push_back(Value{{"id", id}, {"name", cleanName}, {"addedAt", now}});
    record = &contacts.back();
  }
  const Value result = *record;
  bool saved = true;
  try {
    co_await accounts.saveStore();
  } catch (...) {
    saved = false;
  }
  if (!saved) {
    // Only this contact goes back, and only if nothing else changed it meanwhile: the list may
    // have gained a request or a timer while the save ran.
    Value& current = accounts.store()["contacts"];
    for (auto it = current.begin(); current.is_array() && it != current.end(); ++it) {
      if (!(it->is_object() && asciiLower(textField(*it, "id")) == id) || *it != result) continue;
      if (added) {
        current.erase(it);
      } else {
        *it = before;
      }
      break;
    }
    throw StoreError();
  }
  co_return result;
}

std::string displayName(const Value& contact) {
  const std::string name = textField(contact, "name");
  if (!name.empty()) return name;
  const std::string id = textField(contact, "id");
  if (id.size() <= 10) return id;
  return id.substr(0, 6) + "\u2026" + id.substr(id.size() - 4);
}

Value lastMessage(const Value& store, const std::string& peer) {
  if (!store.contains("messages") || !store["messages"].is_array()) return nullptr;
  const Value* newest = nullptr;
  for (const auto& m : store["messages"]) {
    if (!m.is_object() || isNotice(m) || asciiLower(textField(m, "peer")) != peer) continue;
    if (!newest || integerField(m, "ts") >= integerField(*newest, "ts")) newest = &m;
  }
  if (!newest) return nullptr;
  return Value{{"text", textField(*newest, "text")},
               {"ts", integerField(*newest, "ts")},
               {"out", newest->value("out", false) == true}};
}

std::vector<Value> contactsByRecency(const Value& store) {
  std::vector<std::pair<int64_t, Value>> keyed;
  if (store.contains("contacts") && store["contacts"].is_array()) {
    for (const auto& c : store["contacts"]) {
      if (!c.is_object()) continue;
      const Value last = lastMessage(store, asciiLower(textField(c, "id")));
      keyed.emplace_back(last.is_null() ? integerField(c, "addedAt") : last["ts"].get<int64_t>(), c);
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Value> out;
  for (auto& [when, c] : keyed) out.push_back(std::move(c));
  return out;
}

Value searchStore(const Value& store, const std::string& query) {
  const std::string q = lowerText(trimmed(query));
  Value out = Value::array();
  if (q.empty()) return out;
  std::vector<Value> messageHits;
  for (const auto& c : contactsByRecency(store)) {
    const std::string peer = asciiLower(textField(c, "id"));
    const std::string name = displayName(c);
    if (lowerText(name).find(q) != std::string::npos || peer.find(q) != std::string::npos) {
      out.push_back({{"peer", peer}, {"name", name}, {"kind", "contact"}});
    }
    if (!store.contains("messages") || !store["messages"].is_array()) continue;
    for (const auto& m : store["messages"]) {
      if (!m.is_object() || asciiLower(textField(m, "peer")) != peer) continue;
      const std::string text = textField(m, "text");
      if (lowerText(text).find(q) == std::string::npos) continue;
      messageHits.push_back({{"peer", peer},
                             {"name", name},
                             {"kind", "message"},
                             {"messageId", textField(m, "id")},
                             {"text", text},
                             {"ts", integerField(m, "ts")},
                             {"out", m.value("out", false) == true}});
    }
  }
  std::stable_sort(messageHits.begin(), messageHits.end(),
                   [](const Value& a, const Value& b) { return a["ts"].get<int64_t>() > b["ts"].get<int64_t>(); });
  for (auto& hit : messageHits) out.push_back(std::move(hit));
  if (out.size() > 50) out.erase(out.begin() + 50, out.end());
  return out;
}

}  // namespace kx
