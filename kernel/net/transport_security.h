#pragma once
// Which addresses the program may talk to: encrypted schemes anywhere, plain ones only on the
// own machine.

#include <string>

namespace kx {

// "https:"/"wss:" with a host, or "http:"/"ws:" to localhost, [::1] or 127.x.y.z.
bool qualifiesForTransport(const std::string& url);

// The relay origin a build setting gives, when it qualifies; else the built-in default.
std::string effectiveRelayOrigin(const std::string& configured);

// The relay `make run` starts on loopback; a build pointed at another relay passes its origin.
inline constexpr const char* kDefaultRelayOrigin = "http://127.0.0.1:8378";

}  // namespace kx
