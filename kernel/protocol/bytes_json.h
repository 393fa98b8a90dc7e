#pragma once
// Kernel values as JSON text. JSON has no byte strings, so a byte string travels as the object
// {"$bytes": "<standard base64 with padding>"}.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kx {

// Byte strings become {"$bytes": ...} objects.
nlohmann::json bytesToTagged(const nlohmann::json& value);
// {"$bytes": ...} objects become byte strings; nullopt when a tag holds invalid base64.
std::optional<nlohmann::json> taggedToBytes(const nlohmann::json& value);

// One line of text: parsed, tags decoded; nullopt for anything that is not valid JSON.
std::optional<nlohmann::json> parseValueLine(const std::string& line);
// One line of text without a line break.
std::string formatValueLine(const nlohmann::json& value);

}  // namespace kx
