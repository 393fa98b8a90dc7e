#include "kernel/contacts/contact_book.h"

#include <algorithm>
#include <cctype>

#include "kernel/kernel_error.h"
#include "kernel/storage/storage_error.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string textOf(const Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t timeOf(const Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_number() ? it->get<int64_t>() : 0;
}

bool isNotice(const Value& message) { return message.contains("system"); }

}  // namespace

const Value* findContact(const Value& store, const std::string& peer) {
  if (!store.contains("contacts") || !store["contacts"].is_array()) return nullptr;
  for (const auto& c : store["contacts"]) {
    if (c.is_object() && lower(textOf(c, "id")) == peer) return &c;
  }
  return nullptr;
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
  const Value before = contacts;
  Value* record = nullptr;
  for (auto& c : contacts) {
    if (c.is_object() && lower(textOf(c, "id")) == id) record = &c;
  }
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
    accounts.store()["contacts"] = before;
    throw StoreError();
  }
  co_return result;
}

std::string displayName(const Value& contact) {
  const std::string name = textOf(contact, "name");
  if (!name.empty()) return name;
  const std::string id = textOf(contact, "id");
  if (id.size() <= 10) return id;
  return id.substr(0, 6) + "\u2026" + id.substr(id.size() - 4);
}

Value lastMessage(const Value& store, const std::string& peer) {
  if (!store.contains("messages") || !store["messages"].is_array()) return nullptr;
  const Value* newest = nullptr;
  for (const auto& m : store["messages"]) {
    if (!m.is_object() || isNotice(m) || lower(textOf(m, "peer")) != peer) continue;
    if (!newest || timeOf(m, "ts") >= timeOf(*newest, "ts")) newest = &m;
  }
  if (!newest) return nullptr;
  return Value{{"text", textOf(*newest, "text")},
               {"ts", timeOf(*newest, "ts")},
               {"out", newest->value("out", false) == true}};
}

std::vector<Value> contactsByRecency(const Value& store) {
  std::vector<std::pair<int64_t, Value>> keyed;
  if (store.contains("contacts") && store["contacts"].is_array()) {
    for (const auto& c : store["contacts"]) {
      if (!c.is_object()) continue;
      const Value last = lastMessage(store, lower(textOf(c, "id")));
      keyed.emplace_back(last.is_null() ? timeOf(c, "addedAt") : last["ts"].get<int64_t>(), c);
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
    const std::string peer = lower(textOf(c, "id"));
    const std::string name = displayName(c);
    if (lowerText(name).find(q) != std::string::npos || peer.find(q) != std::string::npos) {
      out.push_back({{"peer", peer}, {"name", name}, {"kind", "contact"}});
    }
    if (!store.contains("messages") || !store["messages"].is_array()) continue;
    for (const auto& m : store["messages"]) {
      if (!m.is_object() || lower(textOf(m, "peer")) != peer) continue;
      const std::string text = textOf(m, "text");
      if (lowerText(text).find(q) == std::string::npos) continue;
      messageHits.push_back({{"peer", peer},
                             {"name", name},
                             {"kind", "message"},
                             {"messageId", textOf(m, "id")},
                             {"text", text},
                             {"ts", timeOf(m, "ts")},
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
