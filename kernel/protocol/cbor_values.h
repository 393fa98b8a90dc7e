#pragma once
// Kernel values as CBOR, the form calls and answers take between the kernel and the interface in
// the browser. CBOR keeps byte strings as they are. The interface's encoder writes a whole number
// beyond 32 bits as a float; reading turns every float that holds a whole number a JavaScript
// number can carry exactly (|x| <= 2^53) back into an integer, as JSON text would have it.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace kx {

// nullopt for bytes that are not exactly one CBOR item (tags are read past).
std::optional<nlohmann::json> readCborValue(const uint8_t* data, size_t size);

std::vector<uint8_t> writeCborValue(const nlohmann::json& value);

}  // namespace kx
