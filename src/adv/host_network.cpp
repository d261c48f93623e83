/*
 * Answers the scripts' questions about the build, the settings, the saved login and the language,
 * and passes web, update, account and effect test calls on to their services. Arguments are
 * checked or converted here first, so a refused request never reaches the service. Texts built
 * here go back through one shared buffer, while a failure returns the literal "", which leaves
 * that buffer as it was.
 */
#include "adv/host_network.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/help_dialogs.h"
#include "app/main_window.h"
#include "app/neighbour_services.h"
#include "app/net_service.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/web_text.h"
#include "files/language.h"
#include "files/product_identity.h"
#include "files/trans_code.h"
#include "olib/effect_services.h"
#include "olib/log_stream.h"
#include "platform/path.h"
#include "script/save_slots.h"
#include "script/script_api.h"

namespace script_api {

namespace {

// The results handed to the script, kept until the next call.
std::string& result_buffer() {
    // One buffer serves every function that returns through `result`: the next such call
    // overwrites the text, so a caller has to copy it before asking for another.
    static std::string buffer;
    return buffer;
}
const char* result(std::string text) {
    std::string& buffer = result_buffer();
    buffer = std::move(text);
    return buffer.c_str();
}

std::string_view bytes(const char* text) { return text ? std::string_view(text) : std::string_view(); }

bool is_web_address(std::u16string_view text) {
    const auto starts = [text](std::u16string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char16_t c = text[i];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts(u"http://") || starts(u"https://");
}

}  // namespace

bool IsDebug() { return false; }
bool IsCapture() { return false; }
bool IsLeague() { return false; }
bool IsStreaming() { return false; }
bool IsSkipBattle() { return false; }
bool IsSkipTrain() { return false; }
bool IsEntryRanking() { return false; }
bool IsSteam() { return false; }

bool IsConnectNetwork() { return ProcessSettings().ConnectNetwork != 0; }

const char* RequestGameServer(const char* page, const char* query) {
    // Both parts have to be relative, and the test comes before the request, so a refused pair
    // causes no network traffic.
    if (!shell::IsRelativeServerText(bytes(page)) || !shell::IsRelativeServerText(bytes(query))) {
        orvik::LOG::log() << u"_RequestGameServer: a page or query that leaves the information server is refused"
                          << orvik::LOG::endl;
        return "";
    }
    std::string reply;
    if (!shell::OnlineService->open_info_server(bytes(page), bytes(query), reply)) return "";
    // Cut to the limit first, then at the first zero byte, because the script receives a C string.
    // Without a zero byte `find` gives npos and the whole text stays.
    reply = reply.substr(0, std::min(reply.size(), server_text_limit));
    return result(reply.substr(0, reply.find('\0')));
}

const char* EncodeBase64(const char* text, bool escape) {
    std::string encoded = shell::Base64Encode(bytes(text), escape);
    // A result that is too long is refused, not cut, since cut Base64 would no longer decode to
    // the whole text. The length is taken after escaping. Unescaped, 3069 bytes give 4092
    // characters and pass, 3070 give 4096 and do not.
    if (encoded.size() > server_text_limit) return "";
    return result(std::move(encoded));
}

const char* UrlEncode(const char* text) { return result(shell::UrlEncode(bytes(text), server_text_limit + 1)); }

std::optional<std::uint32_t> WebSiteCommand(int number) {
    if (number <= 0) return std::nullopt;
    // Number 4 gives 41020 + 4 = 41024 and number 5 gives 41080 + 5 = 41085, so the second range
    // does not start at its base. The 64-bit sum cannot overflow for a large number.
    const std::int64_t base = number < web_site_first_second_number ? web_site_command_base : web_site_command_second_base;
    return static_cast<std::uint32_t>(base + number);
}

bool ShowWebSite(int number, const char* text) {
    if (number == 0) {
        // Number 0 is handled before WebSiteCommand, which has no command for it. The address test
        // stands first in the `&&`, so any other kind of text never reaches OpenDocument.
        const std::u16string_view address = ScriptArgWide(text);
        return is_web_address(address) && shell::OpenDocument(address);
    }
    const std::optional<std::uint32_t> command = WebSiteCommand(number);
    if (!command) return false;
    const std::optional<std::u16string> document = shell::GetMenuCommandDocument(*command);
    return document && shell::OpenMenuDocument(*document);
}

const char* QueryName(int number) {
    const std::u16string* text = number == 1   ? &UiText::product_info()
                                 : number == 2 ? &UiText::contact_info()
                                 : number == 3 ? &UiText::brand()
                                               : nullptr;
    if (!text || text->empty()) return "";
    const TRANS_CODE::text_view_t<char> narrow = TRANS_CODE::to_narrow(*text, TRANS_CODE::CP_THREAD_ACP);
    if (!TRANS_CODE::hr::succeeded(narrow.hr) || !narrow.chars) return "";
    // The view is copied into the result buffer, so the returned pointer does not depend on the
    // conversion's own storage.
    return result(std::string(narrow.view()));
}

bool CheckUpdate() { return shell::OnlineService->check_update(); }

bool NET2_HasSavedLogin() {
    const std::u16string name = SaveFileName(saved_login_file_number);
    if (name.empty()) return false;
    std::error_code error;
    // The overload with an error code does not throw on a failed query. A missing file, a failed
    // query and a folder all give false.
    const std::filesystem::file_status status = std::filesystem::status(platform::path::to_native(name), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool NET2_Logout() { return NetService::Service->ReleaseLogin(); }
int NET2_GetAuthState() { return NetService::Service->AuthState(); }

void set_btlskipmode_id(int mode) {
    // A negative mode is kept as its unsigned pattern and comes back unchanged from
    // get_btlskipmode_id: -1 is stored as 0xFFFFFFFF and read as -1.
    ProcessSettings().BtlSkipMode = static_cast<std::uint32_t>(mode);
    RegWriteDwordUnlessDefault(u"main", u"BtlSkipMode", static_cast<std::uint32_t>(mode), 0);
}

int get_btlskipmode_id() { return static_cast<int>(ProcessSettings().BtlSkipMode); }

const char* get_btlskipmode_text(int mode) {
    const char* text = ScriptResultText(shell::BattleOptionsService->skip_mode_text(mode));
    return text ? text : "";
}

const char* GetLanguage() { return result(INTERNATIONAL::GetLocalizeInfo().tag); }

bool EFFTEST_Create(const char* name, const char* definition) {
    // The name is copied because converting the definition reuses the same work buffer. The
    // definition is the last conversion and needs no copy.
    const std::u16string wide_name(ScriptArgWide(name));
    return EffectTestService->create(wide_name, ScriptArgWide(definition));
}

bool EFFTEST_AddObject(const char* name, float x, float y, float z, float rx, float ry, float rz, float sx, float sy,
                       float sz) {
    // The service takes the nine numbers as one array, so their order here has to stay x, y, z,
    // then rx, ry, rz, then sx, sy, sz.
    const float values[9] = {x, y, z, rx, ry, rz, sx, sy, sz};
    return EffectTestService->add_object(ScriptArgWide(name), values);
}

bool EFFTEST_Begin() { return EffectTestService->begin(); }
void EFFTEST_SetEnable(bool enable) { EffectTestService->set_enable(enable); }
void EFFTEST_Capture() { EffectTestService->capture(); }
void EFFTEST_Release() { EffectTestService->release(); }

}  // namespace script_api
