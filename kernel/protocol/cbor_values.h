#pragma once
// Kernel values as CBOR, the form calls and answers take between the kernel and the interface in
// the browser, and the form the native database keeps its values in. CBOR keeps byte strings as
// they are. The interface's encoder writes a whole number beyond 32 bits as a float; reading a
// call turns every float that holds a whole number a JavaScript number can carry exactly
// (|x| <= 2^53) back into an integer, as JSON text would have it.
//
// Both readers check the bytes before decoding: nesting (arrays, maps and tags) deeper than
// kMaxNesting is refused, since decoding recurses once per level, and so is a length that
// promises more entries than the bytes could hold. Neither ever throws.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace kx {

// nullopt for bytes that are not exactly one CBOR item (tags are read past), nest too deep or
// declare more than they hold. Whole floats become integers (see above).
std::optional<nlohmann::json> readCborValue(const uint8_t* data, size_t size);
// The same checks, the value exactly as encoded.
std::optional<nlohmann::json> decodeCborValue(const uint8_t* data, size_t size);

// When the bytes look like a call map whose "id" is an unsigned integer, that id; lets a call
// that cannot be decoded still be answered.
std::optional<uint64_t> cborCallId(const uint8_t* data, size_t size);

std::vector<uint8_t> writeCborValue(const nlohmann::json& value);

}  // namespace kx
