#include "tools/kernel-host/line_calls.h"

#include "kernel/protocol/bytes_json.h"

namespace kx {

LineRead readCallLine(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return {};
  auto call = parseValueLine(line);
  if (!call || !call->is_object()) return {LineKind::Malformed, {}};
  return {LineKind::Call, std::move(*call)};
}

nlohmann::json malformedCallResult() {
  return {{"t", "res"}, {"id", nullptr}, {"ok", false}, {"error", kMalformedCall}};
}

}  // namespace kx
