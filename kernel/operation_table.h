#pragma once
// The kernel's own operations by exact name. Only operations that really work are registered;
// any other name is an unknown call.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/async/task.h"

namespace kx {

using Value = nlohmann::json;
using Args = std::vector<Value>;
using Operation = std::function<Task<Value>(Args)>;

// Result of an operation that returns nothing: the result message then has no `value`.
inline Value nothing() { return Value(Value::value_t::discarded); }

class OperationTable {
 public:
  // Registering a name twice is a programming error and throws std::logic_error.
  void add(const std::string& name, Operation op);
  const Operation* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Operation> ops_;
};

// The operations that still run while the profile is locked.
bool allowedWhileLocked(const std::string& name);

}  // namespace kx
