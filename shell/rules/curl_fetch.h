#pragma once
// The update channel's HTTP client (libcurl).

#include <cstddef>
#include <string>

#include "shell/rules/update_channel.h"

namespace kx::shell {

inline constexpr const char* kDefaultUserAgent = "kestrix-desktop";

// GET `url`, which must pass isAllowedUpdateAddress. Redirects are followed, at most 5 and only
// to https. Connecting may take 30 s; a transfer slower than 1 KiB/s for 60 s is abandoned, and
// so is an answer of more than `limit` bytes. `error` is set for every failure; an HTTP error
// status is an answer, with `status` set and `error` empty. Safe to call from several threads.
[[nodiscard]] FetchResult curlFetch(const std::string& url, std::size_t limit);
[[nodiscard]] FetchResult curlFetch(const std::string& url, std::size_t limit, const std::string& userAgent);

}  // namespace kx::shell
