/*
 * Holds the process's one session and its login state, and builds a session from a token response.
 * The state is atomic and can be read or changed without the mutex, which guards the slot.
 * CurrentSession hands out a shared pointer, so a replaced session lives until its last user lets
 * go, and its access token is then wiped.
 */
#include "online/net_session.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "online/net_login.h"
#include "online/net_request.h"

namespace NetService {

namespace {

std::atomic<std::int32_t> net_session_state{0};
std::mutex net_session_mutex;
std::shared_ptr<Authenticated> net_session_slot;

}  // namespace

void WipeText(std::string& text) {
    // Volatile keeps the compiler from dropping writes to text that is about to die.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

AuthState GetAuthState() { return static_cast<AuthState>(net_session_state.load()); }

AuthState ExchangeAuthState(AuthState to) {
    return static_cast<AuthState>(net_session_state.exchange(static_cast<std::int32_t>(to)));
}

bool CompareExchangeAuthState(AuthState from, AuthState to) {
    std::int32_t expected = static_cast<std::int32_t>(from);
    return net_session_state.compare_exchange_strong(expected, static_cast<std::int32_t>(to));
}

Authenticated::~Authenticated() { WipeText(access_token); }

std::shared_ptr<Authenticated> Authenticated::FromJson(const nlohmann::json& body) {
    auto record = std::make_shared<Authenticated>();
    ReadOptional(body, "access_token", record->access_token);
    // Checked before the refresh token is saved, so a reply without an access token leaves the
    // stored one alone.
    if (record->access_token.empty()) throw InvalidJsonStructureException();
    record->token_type = body.at("token_type").get<std::string>();
    ReadOptional(body, "expires_in", record->expires_in);
    std::string refresh;
    if (ReadOptional(body, "refresh_token", refresh)) (void)SaveRefreshToken(refresh);
    WipeText(refresh);
    record->state = AuthState::LoggedIn;
    return record;
}

// A null session clears the slot but turns only LoggedIn into Expired; other states stay.
void SetSession(std::shared_ptr<Authenticated> session) {
    std::lock_guard lock(net_session_mutex);
    if (session) {
        (void)ExchangeAuthState(session->state);
        net_session_slot = std::move(session);
    } else {
        (void)CompareExchangeAuthState(AuthState::LoggedIn, AuthState::Expired);
        net_session_slot.reset();
    }
}

std::shared_ptr<Authenticated> CurrentSession() {
    std::lock_guard lock(net_session_mutex);
    return net_session_slot;
}

}  // namespace NetService
