#pragma once
// The protocol core module: a library of its own with a flat interface. Every operation takes and
// returns plain values (byte strings, UTF-8 text, numbers, booleans) or an opaque handle whose
// getters copy data out. It performs no I/O and reads no clock; its only need from the host is a
// random source. A failed operation raises CoreError with one of the module's message texts.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kx::core {

using Bytes = std::vector<uint8_t>;

class Handle;
// A list of 16-bit word indices (recovery words given as their positions in the word list).
using WordIndices = std::vector<uint16_t>;
using CoreValue =
    std::variant<std::monostate, Bytes, std::string, double, bool, std::shared_ptr<const Handle>, WordIndices>;

// A result with several parts; each getter returns a fresh copy.
class Handle {
 public:
  virtual ~Handle() = default;
  // Throws CoreError for an unknown getter.
  virtual CoreValue get(const std::string& getter) const = 0;
  // A method that takes arguments (a device list's checks). Throws CoreError for an unknown one.
  virtual CoreValue call(const std::string& method, const std::vector<CoreValue>& args) const;
};

class CoreError : public std::runtime_error {
 public:
  explicit CoreError(const std::string& text) : std::runtime_error(text) {}
};

namespace texts {
inline constexpr const char* kVaultFailed = "probe: vault fejlede";
inline constexpr const char* kSafetyNumber = "safety-number";
}  // namespace texts

using Operation = std::function<CoreValue(const std::vector<CoreValue>& args)>;
using RandomFill = std::function<void(uint8_t* out, size_t size)>;

class Module {
 public:
  explicit Module(RandomFill random);
  // A module with exactly these operations (a host that offers fewer, or a test double).
  explicit Module(std::map<std::string, Operation> operations) : ops_(std::move(operations)) {}
  // The operation of that exact name, or null.
  const Operation* find(const std::string& name) const;
  std::vector<std::string> operations() const;

 private:
  std::map<std::string, Operation> ops_;
};

// Registration of the operation families (one file each).
void addVaultOperations(std::map<std::string, Operation>& ops, const RandomFill& random);
void addSafetyNumberOperations(std::map<std::string, Operation>& ops);

// Argument helpers shared by the families: a missing or mistyped argument fails with `text`.
const Bytes& bytesArg(const std::vector<CoreValue>& args, size_t i, const char* text);

}  // namespace kx::core
