/*
 * Supplies the account service that stands in Service until another is installed: each call is
 * first reported through said, then answered with a fixed value and no other work. It also zeroes
 * an AuthSource's two sensitive strings on destruction.
 */
#include "app/net_service.h"


namespace NetService {

namespace {

template <class Text>
void wipe(Text& text) {
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile typename Text::value_type* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

null_service_t null_service;

void said(const char* call) { orvik::service::report_null("account service", call); }

}  // namespace

AuthSource::~AuthSource() {
    wipe(device_code);
    wipe(verification_uri_complete);
}

LoginResult null_service_t::Login() {
    said("Login");
    LoginResult r;
    r.code = result_code::network_disabled;
    return r;
}

std::int32_t null_service_t::ShowDialogLogin(const AuthSource&, platform::window::window_t*) {
    said("ShowDialogLogin");
    return result_code::network_disabled;
}

bool null_service_t::ReleaseLogin() {
    said("ReleaseLogin");
    return false;
}

std::int32_t null_service_t::AuthState() {
    said("AuthState");
    return 0;
}

// null_service is defined earlier in this file, so it is already constructed when the slot is
// built on it.
orvik::service::slot_t<service_t> Service("account service", null_service);

}  // namespace NetService
