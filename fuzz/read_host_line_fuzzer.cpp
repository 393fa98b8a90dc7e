// The headless host reads its input a line at a time, as whoever drives it writes them. Each
// line is skipped (blank), answered with the malformed-call result, or handed to the dispatcher
// as a call; a call gets exactly one result naming its id, and every value read, a call or a
// result, written back as a line reads back to the same value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/async/event_loop.h"
#include "kernel/dispatcher.h"
#include "kernel/kernel_error.h"
#include "kernel/operations/constant_operations.h"
#include "kernel/protocol/bytes_json.h"
#include "tools/kernel-host/line_calls.h"

namespace {

class FixedClock final : public kx::MonotonicClock {
 public:
  int64_t nowMs() override { return 0; }
};

struct Host {
  FixedClock clock;
  kx::EventLoop loop{clock};
  kx::OperationTable table;
  kx::KernelState state;
  std::shared_ptr<kx::OnceResult<void>> startup = std::make_shared<kx::OnceResult<void>>();
  std::vector<nlohmann::json> results;
  kx::Dispatcher dispatcher{table, state, startup, [this](const nlohmann::json& m) { results.push_back(m); }};

  Host() {
    kx::registerConstantOperations(table);
    startup->set();
  }
};

// Written as a line and read back, a value is the same value: the line writer and reader agree
// on byte strings, numbers and text.
void checkRoundTrip(const nlohmann::json& value) {
  const std::string line = kx::formatValueLine(value);
  if (line.find('\n') != std::string::npos) __builtin_trap();
  const auto again = kx::parseValueLine(line);
  if (!again || *again != value) __builtin_trap();
}

void checkResult(const nlohmann::json& result, const nlohmann::json& id) {
  if (!result.is_object() || result.value("t", "") != "res" || !result.contains("ok") || !result["ok"].is_boolean())
    __builtin_trap();
  if (result.value("id", nlohmann::json()) != id) __builtin_trap();
  if (!result["ok"].get<bool>() && !result.value("error", nlohmann::json()).is_string()) __builtin_trap();
  checkRoundTrip(result);
}

void readLine(Host& host, const std::string& line) {
  const kx::LineRead read = kx::readCallLine(line);
  switch (read.kind) {
    case kx::LineKind::Blank:
      if (line.find_first_not_of(" \t\r") != std::string::npos) __builtin_trap();
      return;
    case kx::LineKind::Malformed: {
      const auto answer = kx::parseValueLine(kx::formatValueLine(kx::malformedCallResult()));
      if (!answer || answer->value("error", "") != kx::kMalformedCall) __builtin_trap();
      checkResult(*answer, nullptr);
      return;
    }
    case kx::LineKind::Call:
      break;
  }
  const nlohmann::json& call = read.call;
  if (!call.is_object()) __builtin_trap();
  checkRoundTrip(call);
  host.results.clear();
  host.dispatcher.receive(call);
  host.loop.runUntilIdle();
  if (host.results.size() != 1 || host.dispatcher.outstanding() != 0) __builtin_trap();
  const nlohmann::json& result = host.results.front();
  checkResult(result, call.value("id", nlohmann::json()));
  const auto method = call.value("method", nlohmann::json());
  const bool known = method.is_string() && host.table.find(method.get<std::string>()) != nullptr;
  if (known != result["ok"].get<bool>()) __builtin_trap();
  if (!known && result["error"] != kx::texts::kUnknownCall) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host host;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    const size_t end = input.find('\n', start);
    readLine(host, input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
