// Secrets of the current user (the account service's refresh token), kept
// by the desktop's Secret Service. Where no Secret Service can be reached
// the secret is not kept at all and the caller is told so: it is never
// written anywhere in the clear, and never logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::secret {

enum class status_t {
    ok,
    no_service,  // no session bus or no Secret Service on it: nothing was stored
    not_found,   // no secret under that key
    timed_out,   // the service did not answer in time; the call was cancelled
    failed,      // the service refused (locked keyring, dismissed prompt, ...)
};

const char* status_name(status_t s);

// How long a call waits for the service before it cancels: long enough for
// the user to answer an unlock prompt, short enough that a bus that never
// answers does not hold the caller. Without any bus the calls return at once.
inline constexpr std::uint32_t default_timeout_ms = 10000;

// True when a session bus address is known (the service may still be absent).
bool session_bus_known();

// key names the secret among this program's own; store replaces an older one.
status_t store(std::string_view key, std::span<const std::byte> data, std::uint32_t timeout_ms = default_timeout_ms);
status_t load(std::string_view key, std::vector<std::byte>& out, std::uint32_t timeout_ms = default_timeout_ms);
status_t erase(std::string_view key, std::uint32_t timeout_ms = default_timeout_ms);

}  // namespace platform::secret
