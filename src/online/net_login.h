// The account login: the OAuth 2.0 device authorization grant against the
// account server's token endpoint, the session renewal from the stored
// refresh token, the stored refresh token itself (kept in the desktop's
// Secret Service; its file holds only the reference), and the login dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/net_service.h"
#include "online/net_session.h"
#include "platform/curl.h"
#include "platform/dialog_model.h"

namespace NetService {

class RequestWorker;

// The account server's settings: "AccountServer" (the scheme and host,
// "https://..."; plain http only to this machine) and "AccountClientId".
struct account_settings_t {
    std::string server = "https://account.halvorine.example";
    std::int32_t client_id = 117;
    Network::transport_settings_t transport;
};
// Read from the settings on first use.
account_settings_t& AccountSettings();
void LoadAccountSettings(account_settings_t& settings);
// The server, then "/api/v1/token".
std::string TokenEndpoint();

// An optional value: read when the body is an object with the key, any
// failure leaving the field as it was; true when it was read.
template <class T>
bool ReadOptional(const nlohmann::json& body, const char* key, T& out) {
    if (!body.is_object() || !body.contains(key)) return false;
    try {
        out = body.at(key).get<T>();
        return true;
    } catch (...) {
        return false;
    }
}

// Token exchanges. With a transport (the worker's, on its thread) the
// request is performed directly, else it goes through the worker.
std::unique_ptr<AuthSource> RequestDeviceCode(Network::BlockingCurl* transport = nullptr);
struct PollResult {
    enum kind_t { pending, session, error } kind = pending;
    std::shared_ptr<Authenticated> authenticated;
    std::int32_t code = 0;
    std::string description;
};
PollResult PollToken(const std::string& device_code);
// The renewed session, or null when the server answered 202.
std::shared_ptr<Authenticated> RefreshAccessToken(const std::string& refresh_token,
                                                  Network::BlockingCurl* transport = nullptr);

// The stored refresh token, empty when there is none or it cannot be read.
std::string LoadRefreshToken();
// Stores a non-empty token; the secret it replaces is forgotten.
bool SaveRefreshToken(const std::string& token);

struct ReLoginResult {
    enum kind_t { failed, renewed, needs_player } kind = failed;
    std::unique_ptr<AuthSource> source;
};
// On the worker thread after a 401 to a session request.
ReLoginResult ReLogin(RequestWorker& worker);

LoginResult Login();
std::int32_t ShowDialogLogin(const AuthSource& source, platform::window::window_t* owner);
// True when a session was installed; the stored token stays.
bool Logout();

// Opens the verification address in the user's browser: https, or http to
// this machine; anything else is not opened. True when it was handed on.
bool OpenVerificationUrl(std::u16string_view url);
// What opens an allowed address: platform::window::open_url, or the
// caller's (empty: open_url again).
using url_opener_t = std::function<bool(std::string_view url)>;
void SetUrlOpener(url_opener_t opener);

class IDialogicalLoginLogic {
public:
    virtual ~IDialogicalLoginLogic() = default;
    virtual std::u16string GetUrl() = 0;
    virtual std::int32_t GetInterval() = 0;
    struct poll_t {
        std::int32_t code = 0;
        bool finished = false;
    };
    virtual poll_t Poll() = 0;
    virtual bool CopyUrlToClipboard(platform::window::window_t* owner) = 0;
};
class DialogicalLoginLogic final : public IDialogicalLoginLogic {
public:
    explicit DialogicalLoginLogic(const AuthSource& source) : source_(source) {}
    std::u16string GetUrl() override { return source_.verification_uri_complete; }
    // Below 1 second counts as the default 5, so a server cannot make the
    // dialog poll as fast as the timer allows.
    std::int32_t GetInterval() override;
    poll_t Poll() override;
    bool CopyUrlToClipboard(platform::window::window_t* owner) override;

private:
    const AuthSource& source_;
};

inline constexpr std::int32_t login_dialog_resource = 241;
inline constexpr std::int32_t id_login_url = 1442, id_login_copy = 1229;
inline constexpr std::uintptr_t login_poll_timer = 1;
// Dialog 241; its creation argument is the IDialogicalLoginLogic.
std::intptr_t LoginDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                              platform::lparam_t lparam);

// Installs the account service (NetService::Service).
void InstallAccountService();

}  // namespace NetService
