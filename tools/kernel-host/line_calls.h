#pragma once
// How the host reads one line of its input, apart from the kernel behind it: a blank line is
// skipped, a JSON object (its {"$bytes":…} tags decoded) is a call, and anything else gets the
// malformed-call result.

#include <string>

#include <nlohmann/json.hpp>

namespace kx {

inline constexpr const char* kMalformedCall = "Malformed call: expected one JSON object per line.";

enum class LineKind { Blank, Call, Malformed };

struct LineRead {
  LineKind kind = LineKind::Blank;
  nlohmann::json call;  // the call object when kind is Call
};

[[nodiscard]] LineRead readCallLine(const std::string& line);

// The result a line gets that is not a call (or could not be read whole).
[[nodiscard]] nlohmann::json malformedCallResult();

}  // namespace kx
