/*
 * Logs the player in to the account service with a device code, or without asking when a stored
 * refresh token still works. Login tries the token first; if that gives no session it returns an
 * AuthSource, which the caller passes to ShowDialogLogin. The dialog shows and opens the address,
 * and its timer polls the token endpoint until a session, a final refusal or a cancel. ReLogin
 * does the token and device-code steps over a worker's transport. The session, the authentication
 * state and the current worker are shared by these paths, and the token file has a lock of its
 * own.
 */
#include "online/net_login.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/platform_utilities.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_lookup.h"
#include "files/save_file.h"
#include "files/ui_text_document.h"
#include "olib/log_stream.h"
#include "online/info_server.h"
#include "online/net_worker.h"
#include "platform/http.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/window.h"
#include "script/save_slots.h"

namespace NetService {

namespace {

// Reader and writer both derive the file's name from this number through SaveFileName, so changing
// it orphans tokens already stored.
constexpr std::int32_t net_login_token_file = 996;
// Held for the whole of a load or a save, so that no load falls between reading the old block,
// writing the new one and forgetting the old.
std::mutex net_login_token_mutex;
// Empty means the platform's own open_url is used.
url_opener_t net_login_url_opener;

// A view, not a copy: the text must outlive the call that uses the bytes.
std::span<const std::byte> net_login_bytes(const std::string& text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// The whole content of the stored refresh token's file; nothing when it
// cannot be read.
std::optional<std::vector<std::byte>> net_login_read_token_file() {
    const std::u16string name = SaveFileName(net_login_token_file);
    if (name.empty()) return std::nullopt;
    std::error_code error;
    // The overload with an error code reports a file system error as false instead of throwing, so
    // such an error counts as no stored token.
    if (!std::filesystem::is_regular_file(platform::path::to_native(name), error)) return std::nullopt;
    file_data_t data = orvik::load_named_file(name.c_str());
    if (!data) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::byte*>(data.data.get());
    // Copied out because the loaded data belongs to a local object that ends with this function.
    return std::vector<std::byte>(bytes, bytes + data.size);
}

// All three token requests go to one endpoint, told apart by their body: the client id alone asks
// for a device code, an added device_code polls, an added refresh_token renews. Without a
// transport PostTokenRequest does the exchange; with one it runs there, unauthenticated, since no
// session exists yet.
Response net_login_exchange(nlohmann::json body, Network::BlockingCurl* transport) {
    if (!transport) return PostTokenRequest(std::move(body));
    Request request{TokenEndpoint(), JsonBody{std::move(body), std::nullopt}, {auth_none, accept_json}};
    return Perform(*transport, request);
}

bool net_login_network_off() {
    if (online::NetworkAllowed()) return false;
    DebugPrintf("%s", "NetService::Login: error: Network access is disabled by user configuration.");
    return true;
}

// The code of a failure that a login or the dialog caught.
std::int32_t net_login_failure_code(const char* format, const char* phase, std::exception_ptr failure) {
    // Rethrowing lets one function sort a failure by type for both Login and ShowDialogLogin. The
    // general handlers must stay last, or they would take the failures whose status or family
    // gives a more exact code. The format needs two %s, for the phase and the reason.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpErrorException& error) {
        DebugPrintf(format, phase, error.what());
        // A real HTTP status becomes the code itself, so 503 is returned as 503; a value below 100
        // is no HTTP status and becomes the general failure.
        return error.status() < 100 ? result_code::failed : error.status();
    } catch (const Network::StatusCodeException& error) {
        DebugPrintf(format, phase, error.what());
        return error.family() == Network::code_family_t::easy ? result_code::transport_failed : result_code::failed;
    } catch (const std::exception& error) {
        DebugPrintf(format, phase, error.what());
        return result_code::failed;
    } catch (...) {
        DebugPrintf(format, phase, "Unknown");
        return result_code::failed;
    }
}

// What one open dialog needs between messages. The logic is borrowed from ShowDialogLogin's stack;
// the scaler is owned.
struct login_dialog_state_t {
    IDialogicalLoginLogic* logic = nullptr;
    std::unique_ptr<shell::dialog_font_scaler_t> scaler;
};
// Keyed by the dialog's address: the entry is made at initdialog and erased at destroy, so a later
// dialog at the same address starts afresh.
std::map<const platform::dialog_t*, login_dialog_state_t>& net_login_dialogs() {
    static std::map<const platform::dialog_t*, login_dialog_state_t> dialogs;
    return dialogs;
}

// Forwards the service interface to the free functions. The NetService:: qualifier is needed: a
// plain Login() in here would find the member and call itself without end.
class account_service_t final : public service_t {
public:
    LoginResult Login() override { return NetService::Login(); }
    std::int32_t ShowDialogLogin(const AuthSource& source, platform::window::window_t* owner) override {
        return NetService::ShowDialogLogin(source, owner);
    }
    bool ReleaseLogin() override { return NetService::Logout(); }
    std::int32_t AuthState() override { return static_cast<std::int32_t>(GetAuthState()); }
};

}  // namespace

// ------------------------------------------------------------ settings

account_settings_t& AccountSettings() {
    static account_settings_t settings = [] {
        account_settings_t read;
        LoadAccountSettings(read);
        return read;
    }();
    return settings;
}

// A setting that is missing or out of range keeps the value already there; a client id counts from
// 1 to 999, so 0 and 1000 are both ignored.
void LoadAccountSettings(account_settings_t& settings) {
    std::string server;
    if (RegReadText(section_main, u"AccountServer", server)) settings.server = std::move(server);
    std::uint32_t id = 0;
    if (RegReadValue(section_main, u"AccountClientId", id) && id > 0 && id < 1000)
        settings.client_id = static_cast<std::int32_t>(id);
    // Taken over when this function runs; replacing the file in the server settings later has no
    // effect here until it runs again.
    settings.transport.ca_file = online::ServerSettings().transport.ca_file;
}

// Trailing slashes are dropped first so the path joins with exactly one: "base//" and "base" both
// give "base/api/v1/token".
std::string TokenEndpoint() {
    std::string server = AccountSettings().server;
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + "/api/v1/token";
}

// ------------------------------------------------------------ answers

std::unique_ptr<AuthSource> AuthSource::FromJson(const nlohmann::json& body) {
    // The device code and the complete address are required: at() throws when one is missing, and
    // an empty one is refused as well, since polling or showing it would be pointless. The
    // remaining fields are optional.
    auto source = std::make_unique<AuthSource>();
    source->device_code = body.at("device_code").get<std::string>();
    if (source->device_code.empty()) throw InvalidJsonStructureException();
    std::string complete = body.at("verification_uri_complete").get<std::string>();
    if (complete.empty()) throw InvalidJsonStructureException();
    source->verification_uri_complete = platform::text::utf8_to_utf16(complete);
    // This UTF-8 copy carries the player's code, so it is wiped as soon as the UTF-16 form exists.
    WipeText(complete);
    ReadOptional(body, "verification_uri", source->verification_uri);
    ReadOptional(body, "interval", source->interval);
    ReadOptional(body, "expires_in", source->expires_in);
    return source;
}

std::unique_ptr<AuthSource> RequestDeviceCode(Network::BlockingCurl* transport) {
    Response response = net_login_exchange({{"client_id", AccountSettings().client_id}}, transport);
    // Only 202 counts as success here, so even a 200 ends as an exception.
    if (response.status != 202) throw HttpErrorException(response.status, std::move(response));
    return AuthSource::FromJson(response.ParseJson());
}

// One poll of the endpoint: 200 brings the session, 400 carries an error name, and another status
// throws. Only "expired_token" and "access_denied" are final. Another name, such as
// "authorization_pending", returns the result as constructed, and the dialog goes on polling.
PollResult PollToken(const std::string& device_code) {
    Response response =
        net_login_exchange({{"client_id", AccountSettings().client_id}, {"device_code", device_code}}, nullptr);
    PollResult result;
    if (response.status == 200) {
        result.kind = PollResult::session;
        result.authenticated = Authenticated::FromJson(response.ParseJson());
        return result;
    }
    if (response.status != 400) throw HttpErrorException(response.status, std::move(response));
    const nlohmann::json body = response.ParseJson();
    const std::string error = body.at("error").get<std::string>();
    if (error == "expired_token") result.code = result_code::code_expired;
    else if (error == "access_denied") result.code = result_code::refused;
    else return result;
    result.kind = PollResult::error;
    // The error's name stands in as the description for a reply that brings no text of its own.
    result.description = error;
    ReadOptional(body, "error_description", result.description);
    return result;
}

std::shared_ptr<Authenticated> RefreshAccessToken(const std::string& refresh_token, Network::BlockingCurl* transport) {
    nlohmann::json body = {{"client_id", AccountSettings().client_id}, {"refresh_token", refresh_token}};
    Response response = net_login_exchange(std::move(body), transport);
    // Null on 202 means no session came from this token without it being an error; Login and
    // ReLogin then ask for a device code. Other statuses except 200 throw, and those callers give
    // up instead.
    if (response.status == 202) return nullptr;
    if (response.status != 200) throw HttpErrorException(response.status, std::move(response));
    return Authenticated::FromJson(response.ParseJson());
}

// ------------------------------------------------------------ stored token

std::string LoadRefreshToken() {
    // Returns an empty string both when no file can be read and when its content cannot be
    // unprotected; only the latter is logged. The caller owns the clear text and has to wipe it.
    std::lock_guard lock(net_login_token_mutex);
    try {
        const std::optional<std::vector<std::byte>> block = net_login_read_token_file();
        if (!block) return {};
        protected_block_t clear = UnprotectData(*block);
        if (!platform::hr::succeeded(clear.result) || clear.block.empty())
            throw std::runtime_error("UnprotectData failed");
        std::string token(reinterpret_cast<const char*>(clear.block.data()), clear.block.size());
        // The token now lives in the string, so the clear bytes are zeroed before the block is
        // released.
        std::fill(clear.block.begin(), clear.block.end(), std::byte{0});
        return token;
    } catch (const std::exception& error) {
        DebugPrintf("NetService:::LoadRefreshToken: %s", error.what());
    } catch (...) {
        DebugPrintf("%s", "NetService:::LoadRefreshToken: Unknown");
    }
    return {};
}

bool SaveRefreshToken(const std::string& token) {
    std::lock_guard lock(net_login_token_mutex);
    try {
        if (token.empty()) throw std::runtime_error("No refresh token.");
        // The old block has to be read before SaveFile overwrites it, otherwise there would be
        // nothing left to forget below. It is forgotten only after a successful save, so a failed
        // one does not cost the stored token, and only when it differs, because forgetting an
        // equal block would hit the one just saved.
        const std::optional<std::vector<std::byte>> old = net_login_read_token_file();
        const protected_block_t block = ProtectData(net_login_bytes(token));
        if (!platform::hr::succeeded(block.result)) throw std::runtime_error("ProtectData failed");
        const std::u16string name = SaveFileName(net_login_token_file);
        const bool saved = SaveFile(name, block.block.data(), static_cast<std::uint32_t>(block.block.size()), true) != 0;
        // The token it replaces is forgotten, so no old secret stays behind.
        if (saved && old && !old->empty() && *old != block.block) (void)ForgetProtectedData(*old);
        return saved;
    } catch (const std::exception& error) {
        DebugPrintf("NetService:::SaveRefreshToken: %s", error.what());
    } catch (...) {
        DebugPrintf("%s", "NetService:::SaveRefreshToken: Unknown");
    }
    return false;
}

// ------------------------------------------------------------ logins

ReLoginResult ReLogin(RequestWorker& worker) {
    // Tries the stored token, then a device code, both over the worker's own transport. It opens
    // no dialog: needs_player hands the source back to the caller. An exception from the token
    // request skips the device code and ends in a default result.
    ReLoginResult result;
    std::string token;
    try {
        token = LoadRefreshToken();
        if (!token.empty()) {
            if (std::shared_ptr<Authenticated> session = RefreshAccessToken(token, &worker.transport())) {
                WipeText(token);
                // The session is set before Wake, so the woken worker finds it in place.
                SetSession(std::move(session));
                worker.Wake();
                result.kind = ReLoginResult::renewed;
                return result;
            }
        }
        // Reached with an empty token or after the server answered 202; the token is of no more
        // use either way.
        WipeText(token);
        result.source = RequestDeviceCode(&worker.transport());
        if (!result.source) throw ReAuthenticationRequiredException();
        result.kind = ReLoginResult::needs_player;
        return result;
    } catch (const std::exception& error) {
        DebugPrintf("NetService::ReLogin: error: %s", error.what());
    } catch (...) {
        DebugPrintf("%s", "NetService::ReLogin: error: Unknown");
    }
    WipeText(token);
    return ReLoginResult{};
}

LoginResult Login() {
    LoginResult result;
    if (net_login_network_off()) {
        result.code = result_code::network_disabled;
        return result;
    }
    // Names the step under way for the log if something throws. Each text starts with a space
    // because the format puts it directly after a colon.
    const char* phase = " Request worker";
    std::string token;
    try {
        std::shared_ptr<RequestWorker> worker = CurrentWorker();
        if (worker && worker->Running()) {
            // When this exchange between ReauthFailed and Expired takes effect, the login is
            // reported as done without a request. So it is below for a state of Expired or
            // LoggedIn; another state goes on to a full login with the same worker.
            if (CompareExchangeAuthState(AuthState::ReauthFailed, AuthState::Expired)) {
                result.code = result_code::logged_in;
                return result;
            }
            const AuthState state = GetAuthState();
            if (state == AuthState::Expired || state == AuthState::LoggedIn) {
                result.code = result_code::logged_in;
                return result;
            }
        } else {
            worker = std::make_shared<RequestWorker>(AccountSettings().transport);
            worker->Start();
            SetWorker(worker);
        }
        phase = " Refresh access token";
        // The previous session goes before the new attempt, so a failure further down leaves no
        // stale one in use.
        SetSession(nullptr);
        token = LoadRefreshToken();
        if (!token.empty()) {
            // An exception here, such as for status 500, leaves for the handler below: no device
            // code is asked for, and the caller gets the failure's code.
            std::shared_ptr<Authenticated> session = RefreshAccessToken(token);
            WipeText(token);
            if (session) {
                SetSession(std::move(session));
                result.code = result_code::logged_in;
                return result;
            }
        }
        phase = " Initiate sns authentication";
        // No session yet: the filled source tells the caller that the player has to confirm the
        // login.
        result.source = RequestDeviceCode();
        return result;
    } catch (...) {
        WipeText(token);
        // A failed login carries no source, so a caller cannot take it for one that waits for the
        // player.
        result.source.reset();
        result.code = net_login_failure_code("NetService::Login:%s error: %s", phase, std::current_exception());
        return result;
    }
}

std::int32_t ShowDialogLogin(const AuthSource& source, platform::window::window_t* owner) {
    try {
        // Done before the network check, so the old session is gone even when the dialog is
        // refused.
        SetSession(nullptr);
        if (net_login_network_off()) return result_code::network_disabled;
        // A dialog after a logout could never succeed: it needs a worker
        // for its polls.
        if (std::shared_ptr<RequestWorker> worker = CurrentWorker(); !worker || !worker->Running()) {
            worker = std::make_shared<RequestWorker>(AccountSettings().transport);
            worker->Start();
            SetWorker(worker);
        }
        if (!owner) owner = shell::Shell().main_window;
        // Lives on this stack for as long as the modal dialog runs, which is why the dialog may
        // keep a bare pointer to it. It is cast to the interface before it becomes an integer
        // because LoginDialogProc turns the integer back into that same interface type.
        DialogicalLoginLogic logic(source);
        (void)shell::DialogService->enable_dialog_box(true);
        const std::intptr_t result = shell::RunModalDialog(login_dialog_resource, owner,
                                                           reinterpret_cast<std::intptr_t>(
                                                               static_cast<IDialogicalLoginLogic*>(&logic)),
                                                           LoginDialogProc);
        (void)shell::DialogService->enable_dialog_box(false);
        // Cancel, expiry, refusal and failure all come back as the code the dialog was ended with.
        if (result != result_code::logged_in) return static_cast<std::int32_t>(result);
        // The current worker is looked up again, as it may have changed or stopped while the
        // dialog was open. It is woken only after the state exchange, so it sees the new state.
        if (std::shared_ptr<RequestWorker> worker = CurrentWorker(); worker && worker->Running()) {
            (void)CompareExchangeAuthState(AuthState::AwaitingLogin, AuthState::Expired);
            worker->Wake();
        }
        return result_code::logged_in;
    } catch (...) {
        return net_login_failure_code("NetService::Login: Dialogical authentication%s: %s", "",
                                      std::current_exception());
    }
}

bool Logout() {
    // Read before the session is cleared, since the return value tells whether there was one to
    // end.
    const bool had = CurrentSession() != nullptr;
    SetSession(nullptr);
    (void)ExchangeAuthState(AuthState::NotLoggedIn);
    // Without a worker the next Login or ShowDialogLogin starts a new one.
    SetWorker(nullptr);
    return had;
}

// ------------------------------------------------------------ dialog

bool OpenVerificationUrl(std::u16string_view url) {
    // Opens the address only when it can be parsed, its scheme is http or https and check_address
    // accepts it. False also covers a browser that failed to open; the dialog ignores the result
    // because the address stands in it to be copied.
    const std::string address = platform::text::utf16_to_utf8(url);
    const std::optional<platform::http::url_parts_t> parts = platform::http::crack_url(address);
    const bool allowed = parts && (parts->scheme == "https" || parts->scheme == "http") &&
                         platform::http::check_address(address) == platform::http::result_t::ok;
    if (!allowed) {
        // The address carries the player's code: the log only says why.
        DebugPrintf("%s", "NetService::ShowDialogLogin: an address that is not https is shown, not opened");
        return false;
    }
    return net_login_url_opener ? net_login_url_opener(address) : platform::window::open_url(address);
}

// An empty opener brings back the platform's browser call.
void SetUrlOpener(url_opener_t opener) { net_login_url_opener = std::move(opener); }

std::int32_t DialogicalLoginLogic::GetInterval() {
    // Seconds between polls; a missing, zero or negative interval becomes 5, so the dialog's timer
    // runs every 5000 ms rather than at 0.
    return source_.interval < 1 ? 5 : source_.interval;
}

// One timer tick's request, made synchronously. Only a session or a final error finishes the
// dialog; an exception, such as a lost connection or a status 500, is logged as a warning and the
// next tick tries again.
IDialogicalLoginLogic::poll_t DialogicalLoginLogic::Poll() {
    try {
        PollResult result = PollToken(source_.device_code);
        if (result.kind == PollResult::session) {
            // Stored before the dialog ends, so ShowDialogLogin wakes the worker with the session
            // already there.
            SetSession(std::move(result.authenticated));
            return {result_code::logged_in, true};
        }
        if (result.kind == PollResult::error) {
            DebugPrintf("NetService::ShowDialogLogin: error: %s", result.description.c_str());
            return {result.code, true};
        }
    } catch (const std::exception& error) {
        DebugPrintf("NetService::ShowDialogLogin: warning: %s", error.what());
    } catch (...) {
        DebugPrintf("%s", "NetService::ShowDialogLogin: warning: Unknown");
    }
    return {0, false};
}

bool DialogicalLoginLogic::CopyUrlToClipboard(platform::window::window_t*) {
    return SetClipboardText(source_.verification_uri_complete);
}

// Returns 1 for messages it handles and 0 for the rest. Messages other than initdialog look their
// state up with find, so a late one cannot create an empty entry.
std::intptr_t LoginDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                              platform::lparam_t lparam) {
    namespace dm = platform::dm;
    auto& dialogs = net_login_dialogs();
    switch (message) {
        case dm::initdialog: {
            UiText::font_desc_t font;
            UiText::ApplyDialogTexts(font, &dialog, "241");
            // A reference into a std::map stays valid when other dialogs add or remove their
            // entries.
            login_dialog_state_t& state = dialogs[&dialog];
            state.scaler = shell::DialogSupportService->make_font_scaler();
            if (state.scaler) state.scaler->attach(dialog, font, true, true);
            state.logic = reinterpret_cast<IDialogicalLoginLogic*>(lparam);
            // Without logic there is nothing to show or poll, so the dialog ends before a timer is
            // started; destroy still removes the entry.
            if (!state.logic) {
                (void)shell::EndDialog(&dialog, result_code::failed);
                return 1;
            }
            // The address is put in the dialog before the browser is tried, so the player can copy
            // it if opening fails. The poll timer takes milliseconds: an interval of 5 becomes
            // 5000.
            const std::u16string url = state.logic->GetUrl();
            (void)dialog.set_item_text(id_login_url, url);
            (void)OpenVerificationUrl(url);
            (void)dialog.set_timer(login_poll_timer, static_cast<std::uint32_t>(state.logic->GetInterval()) * 1000u);
            (void)shell::DialogSupportService->start_dialog_timer(dialog);
            return 1;
        }
        case dm::timer: {
            // Both timers arrive through this message; the housekeeping one is served first and
            // needs no dialog state.
            if (wparam == shell::dialog_housekeeping_timer) {
                shell::DialogSupportService->on_dialog_timer();
                return 1;
            }
            const auto found = dialogs.find(&dialog);
            if (wparam != login_poll_timer || found == dialogs.end() || !found->second.logic) return 0;
            // The request runs inside this handler, so the dialog handles nothing else until the
            // answer or a failure comes.
            const IDialogicalLoginLogic::poll_t poll = found->second.logic->Poll();
            if (poll.finished) (void)shell::EndDialog(&dialog, poll.code);
            return 1;
        }
        case dm::command:
            switch (platform::low_word(wparam)) {
                case id_login_copy: {
                    const auto found = dialogs.find(&dialog);
                    const bool copied = found != dialogs.end() && found->second.logic &&
                                        found->second.logic->CopyUrlToClipboard(nullptr);
                    DebugPrintf("NetService::ShowDialogLogin: %s", copied ? "the address was copied"
                                                                            : "the address could not be copied");
                    return 1;
                }
                // Cancel and the close message end the dialog with the same code, which
                // ShowDialogLogin returns unchanged.
                case platform::dlgid::cancel: (void)shell::EndDialog(&dialog, result_code::cancelled); return 1;
                default: return 1;
            }
        case dm::close: (void)shell::EndDialog(&dialog, result_code::cancelled); return 1;
        case dm::dpichanged: {
            const auto found = dialogs.find(&dialog);
            if (found != dialogs.end() && found->second.scaler) (void)found->second.scaler->on_dpi_changed(wparam, true, false);
            return 1;
        }
        case dm::destroy: {
            (void)dialog.kill_timer(login_poll_timer);
            shell::DialogSupportService->stop_dialog_timer(dialog);
            const auto found = dialogs.find(&dialog);
            if (found != dialogs.end()) {
                // The scaler is detached while the dialog still exists; erasing the entry then
                // destroys it. The logic is not freed, as it belongs to ShowDialogLogin.
                if (found->second.scaler) found->second.scaler->detach();
                dialogs.erase(found);
            }
            return 1;
        }
        default: return 0;
    }
}

// Until this has run, callers that go through Service do not reach the login functions of this
// namespace by way of account_service_t.
void InstallAccountService() { Service.install(std::make_shared<account_service_t>()); }

}  // namespace NetService
