/*
 * Stores operations under their exact names and separately answers which names may run under the
 * lock. The lookup does not consult that list, so a caller has to ask both.
 */
#include "kernel/operation_table.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace kx {

void OperationTable::add(const std::string& name, Operation op) {
  // emplace keeps the existing entry when the name is taken, so the first registration survives
  // the throw.
  if (!ops_.emplace(name, std::move(op)).second) throw std::logic_error("operation registered twice: " + name);
}

const Operation* OperationTable::find(const std::string& name) const {
  auto it = ops_.find(name);
  return it == ops_.end() ? nullptr : &it->second;
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : ops_) out.push_back(name);
  return out;
}

// The array size must match the list: a spare slot would be an empty name, and an empty query
// would then be allowed.
bool allowedWhileLocked(const std::string& name) {
  // noteGet and listStarred answer their own locked forms ({locked:true}, an empty list).
  static constexpr std::array<std::string_view, 17> kAllowed = {
      "profile", "about",       "transport",   "net",     "lockState", "lockRetry", "unlock",   "capabilities",
      "logout",  "forgotRoute", "forgotReset", "visible", "wake",      "hwState",   "unlockHw", "noteGet",
      "listStarred"};
  for (auto allowed : kAllowed) {
    if (allowed == name) return true;
  }
  return false;
}

}  // namespace kx
