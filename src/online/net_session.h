// The account service's session: the process-wide login state that the
// scripts read, and the session slot that the requests read their bearer
// token from. Both change from the main thread and the request worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace NetService {

// The login state; the scripts read the numbers (NET2_GetAuthState).
enum class AuthState : std::int32_t {
    NotLoggedIn = 0,    // no login since start, or logged out
    ReauthFailed = 1,   // expired and not renewable: session requests fail at once
    AwaitingLogin = 2,  // a device authorization went to the login dialog
    Expired = 3,        // renewed on the next session request
    LoggedIn = 4,       // a session is installed
};
AuthState GetAuthState();
// Atomic exchange; the state before.
AuthState ExchangeAuthState(AuthState to);
// Atomic compare-exchange: true when the state was `from`.
bool CompareExchangeAuthState(AuthState from, AuthState to);

// One session, made from a token answer. The access token is overwritten
// with zeros when the record goes.
class Authenticated {
public:
    Authenticated() = default;
    Authenticated(const Authenticated&) = delete;
    Authenticated& operator=(const Authenticated&) = delete;
    virtual ~Authenticated();

    // Reads a token answer: "access_token" (non-empty), "token_type"
    // (required string), "expires_in"; a "refresh_token" string is stored
    // (SaveRefreshToken) and not kept. Raises on a malformed answer.
    static std::shared_ptr<Authenticated> FromJson(const nlohmann::json& body);

    std::string token_type;
    std::string access_token;
    std::int32_t expires_in = 86400;
    AuthState state = AuthState::NotLoggedIn;
};

// Installs a session (the state becomes the record's, 4), or with null
// clears it (4 becomes 3, other states stay).
void SetSession(std::shared_ptr<Authenticated> session);
// The installed session, whole, or null.
std::shared_ptr<Authenticated> CurrentSession();

// Overwrites a text's characters with zeros.
void WipeText(std::string& text);

}  // namespace NetService
