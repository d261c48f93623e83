// The account service as the units beneath it call it: a login without a
// dialog and the device-login dialog for the answer it gave. The online
// services install the real service at start-up; until then the null one
// answers that network access is off and says so in the log once per call.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "olib/service.h"
#include "platform/window.h"

namespace NetService {

// The result codes of Login and ShowDialogLogin, which the scripts receive
// as they are.
namespace result_code {
inline constexpr std::int32_t logged_in = 1;
inline constexpr std::int32_t cancelled = 2;
inline constexpr std::int32_t failed = 40;
inline constexpr std::int32_t transport_failed = 41;
// A login that needs the player: Login hands a device authorization over
// (the scripts receive this code with it).
inline constexpr std::int32_t device_authorization = 42;
inline constexpr std::int32_t code_expired = 44;
inline constexpr std::int32_t refused = 45;
inline constexpr std::int32_t network_disabled = 46;
}  // namespace result_code

// The answer to a device authorization request. Copyable; the destructor
// overwrites the device code and the complete address before they go, so
// no copy leaves them behind in freed memory.
class AuthSource {
public:
    AuthSource() = default;
    AuthSource(const AuthSource&) = default;
    AuthSource& operator=(const AuthSource&) = default;
    virtual ~AuthSource();

    // Reads a device authorization answer: "device_code" and
    // "verification_uri_complete" are required and not empty; the rest is
    // optional. Raises on a malformed answer. Built by the online services.
    static std::unique_ptr<AuthSource> FromJson(const nlohmann::json& body);

    std::string device_code;                   // UTF-8
    std::u16string verification_uri_complete;  // shown in the dialog
    std::string verification_uri;              // kept, not read
    std::int32_t interval = 5;                 // seconds between polls
    std::int32_t expires_in = 1800;            // seconds; kept, not read
};

// What Login answers: a device authorization the player must approve
// (source set, owned by the caller), else a result code, else nothing (the
// caller counts that as result_code::failed).
struct LoginResult {
    std::unique_ptr<AuthSource> source;
    std::optional<std::int32_t> code;
};

class service_t {
public:
    virtual ~service_t() = default;
    // Logs in without a dialog.
    virtual LoginResult Login() = 0;
    // Runs the device-login dialog for the source (which stays the
    // caller's) over the owner, the main window when null; its result code.
    virtual std::int32_t ShowDialogLogin(const AuthSource& source, platform::window::window_t* owner) = 0;
    // DialogicalLoginLogic::Release: releases the running account login;
    // true when one existed.
    virtual bool ReleaseLogin() = 0;
    // The account service's state number.
    virtual std::int32_t AuthState() = 0;
};
class null_service_t : public service_t {
public:
    // Without the online services the network is out of reach: both answer
    // as with network access switched off.
    LoginResult Login() override;
    std::int32_t ShowDialogLogin(const AuthSource& source, platform::window::window_t* owner) override;
    // Without the online services no login exists: nothing to release, the
    // state 0.
    bool ReleaseLogin() override;
    std::int32_t AuthState() override;
};
extern orvik::service::slot_t<service_t> Service;

}  // namespace NetService
