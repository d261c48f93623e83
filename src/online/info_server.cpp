/*
 * Builds the identified addresses of the information server and carries out its GET and POST
 * exchanges. Both requests take one path: the consent check, then info_address joining base, page
 * and query, then the length check, then a fresh HttpClient with the process-wide transport
 * settings, and last take_reply handing over the text. BuildInfoPageUrl sends nothing and only
 * makes an address, remote or local. The settings load on the first ServerSettings call and stay
 * changeable through the reference it returns.
 */
#include "online/info_server.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/registry_settings.h"
#include "app/settings.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/language.h"
#include "files/product_identity.h"
#include "files/version_block.h"
#include "olib/log_stream.h"
#include "platform/text.h"

namespace online {

namespace {

// The address of a GET is built in a buffer of 2088 characters.
constexpr std::size_t info_address_buffer = 2088;
// The local page's address is built in a buffer of 32768 characters.
constexpr std::size_t local_address_buffer = 32768;
constexpr std::size_t server_setting_bytes = 1024;

void log_failure(std::string_view what, const HttpClient& client) {
    DebugPrintf("%s: %s (status %d)", std::string(what).c_str(),
                            platform::http::result_name(client.LastResult()), static_cast<int>(client.LastStatus()));
}

// Reads the reply of the client's exchange into reply: at most 4095
// bytes; a longer reply is cut there, and the log says so.
bool take_reply(HttpClient& client, std::string_view what, std::string& reply) {
    std::string buffer(info_reply_limit, '\0');
    std::size_t read = 0;
    const bool whole = client.Read(buffer.data(), buffer.size(), &read, false);
    // Read also returns false for a reply that was merely too long; TooLong tells that case from a
    // real failure, which leaves the caller's reply untouched.
    if (!whole && !client.TooLong()) {
        log_failure(what, client);
        return false;
    }
    if (!whole)
        DebugPrintf("%s: the reply is longer than %d bytes; cut there", std::string(what).c_str(),
                                static_cast<int>(info_reply_limit));
    // The buffer starts at the full limit, filled with NULs; without this cut a 10-byte reply
    // would come back as 4095 bytes.
    buffer.resize(read);
    reply = std::move(buffer);
    return true;
}

// The text percent-encoded as a query value of the local page: every byte
// of its UTF-8 form but letters, digits and ! % ' ( ) * - . / : _ ~.
std::u16string escape_wide(std::u16string_view text) {
    static constexpr std::string_view kept = "!%'()*-./:_~";
    std::string out;
    for (const char c : platform::text::utf16_to_utf8(text)) {
        // A plain char may be signed: without the cast a byte such as 0xC3 could print as FFFFFFC3
        // and be cut by the four-character buffer. With it, "é" (bytes C3 A9) becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return platform::text::utf8_to_utf16(out);
}

// An empty page gives the bare base with the query. A page "a.php?x=1" gives base,
// "halvorine_1/a.php?x=1", then "&product=..."; the result always holds a "?", so OpenInfoServer
// can append its extra query with "&".
std::string info_address(std::string_view page) {
    std::string address = ServerSettings().info_base;
    if (!page.empty()) address += std::string(product_key) + "/" + std::string(page);
    address += address.find('?') == std::string::npos ? "?" : "&";
    address += BuildServerQuery();
    return address;
}

}  // namespace

server_settings_t& ServerSettings() {
    static server_settings_t settings = [] {
        server_settings_t read;
        LoadServerSettings(read);
        return read;
    }();
    return settings;
}

bool ReadMainSettingText(std::u16string_view name, std::string& out) {
    return RegReadText(section_main, name, out, server_setting_bytes);
}

// The results are ignored on purpose: a setting that is missing leaves the address already in the
// structure.
void LoadServerSettings(server_settings_t& settings) {
    (void)ReadMainSettingText(u"InfoServer", settings.info_base);
    (void)ReadMainSettingText(u"UpdateServer", settings.update_base);
}

bool NetworkAllowed() {
    const Settings& settings = ProcessSettings();
    return settings.ConnectNetworkStored && settings.ConnectNetwork != 0;
}

std::string BuildServerQuery() { return BuildServerQuery(INTERNATIONAL::GetLocalizeInfo().tag); }

std::string BuildServerQuery(std::string_view locale) {
    const UiText::fixed_file_info_t* version = GetFileVersion();
    // Each half packs two 16-bit numbers: ms 0x00020005 and ls 0x00030010 give major 2, minor 5,
    // revision 3. The low word of ls is not sent, and without a version block all three are 0.
    const unsigned ms = version ? version->product_version_ms : 0, ls = version ? version->product_version_ls : 0;
    char text[256];
    std::snprintf(text, sizeof text, "product=%s&type=%s&major=%d&minor=%d&revision=%d", std::string(product_key).c_str(),
                  std::string(edition_word).c_str(), int(ms >> 16), int(ms & 0xFFFF), int(ls >> 16));
    std::string query = text;
    if (!locale.empty()) query += "&locale=" + std::string(locale);
    return query;
}

bool OpenInfoServer(std::string_view page, std::string_view extra_query, std::string& reply) {
    if (!NetworkAllowed()) return false;
    std::string address = info_address(page);
    if (!extra_query.empty()) address += "&" + std::string(extra_query);
    // Checked after the extra query is added, so the whole address counts. This refusal, like the
    // one for missing consent, is not logged.
    if (address.size() >= info_address_buffer) return false;
    HttpClient client(ServerSettings().transport);
    if (!client.OpenUrl(address)) {
        log_failure("OpenInfoServer", client);
        return false;
    }
    return take_reply(client, "OpenInfoServer", reply);
}

bool PostInfoServer(const HttpForm& form, std::string& reply) {
    if (!NetworkAllowed()) return false;
    // The query travels in the address here too; the form is passed beside it.
    const std::string address = info_address(info_upload_page);
    if (address.size() >= info_address_buffer) return false;
    HttpClient client(ServerSettings().transport);
    if (!client.Request(address, form)) {
        log_failure("PostInfoServer", client);
        return false;
    }
    return take_reply(client, "PostInfoServer", reply);
}

std::u16string BuildInfoPageUrl(bool modern) {
    const std::u16string query = platform::text::utf8_to_utf16("?" + BuildServerQuery());
    if (NetworkAllowed()) return platform::text::utf8_to_utf16(ServerSettings().info_base) + query;
    const std::u16string path = ResolveLocalizedPathCopy(CreateFileName(DataFileNames, 3, u"index.html"));
    // PathToFileUrl writes into the full-size buffer, and the string is then cut to the count it
    // returned before the query goes on.
    std::u16string address(local_address_buffer, u'\0');
    const std::size_t written = PathToFileUrl(address.data(), address.size(), path.c_str(), -1, modern);
    address.resize(written);
    address += query;
    const std::u16string title = u"&title=" + escape_wide(UiText::product_info());
    // The title is left out whole when it would not fit, so it is never cut in the middle of an
    // escape.
    if (address.size() + title.size() < local_address_buffer) address += title;
    return address;
}

}  // namespace online
