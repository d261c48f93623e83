// The information server: the identifying query every request to the
// maker's servers carries, a GET of one of its pages, a POST of a form to
// its upload page, and the address of the information page the start-up
// dialog shows (the server's, or the local copy in the documents folder
// when network access is off).
//
// Network access is allowed only once the player's answer to the consent
// question is stored and it was yes ("ConnectNetwork" 1): the flag's start
// value 1 before the settings are read is no consent. Without it nothing
// here touches the network.
//
// Main thread; the settings below are process-wide.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "online/http_client.h"
#include "platform/http.h"

namespace online {

// The program's product key: the query's "product", the product's folder on
// the information server and the update's download folder.
inline constexpr std::string_view product_key = "halvorine_1";
// The query's "type": the edition.
inline constexpr std::string_view edition_word = "standard";
// Replies of the information server: at most this many bytes (a longer one
// is cut there and the cut is logged).
inline constexpr std::size_t info_reply_limit = 4095;
// The upload page, relative to the product's folder.
inline constexpr std::string_view info_upload_page = "../ss_upload.php";

// Where the servers are and how they are reached. The base addresses end in
// "/" and are https; the settings "InfoServer" and "UpdateServer" (section
// "main", UTF-8 text) replace them, and a test may point them at a server
// of its own on this machine.
struct server_settings_t {
    std::string info_base = "https://info.halvorine.example/";
    std::string update_base = "https://update.halvorine.example/";
    platform::http::settings_t transport;
};
// Read from the settings on first use.
server_settings_t& ServerSettings();
// Replaces the two base addresses by the settings' when they are there.
void LoadServerSettings(server_settings_t& settings);

// A UTF-8 text setting of section "main" (a registry string, or bytes as
// stored with trailing NULs dropped); false, out untouched, when it is
// missing, empty or too long.
bool ReadMainSettingText(std::u16string_view name, std::string& out);

// Whether the player allowed network access (the stored answer, yes).
bool NetworkAllowed();

// "product=halvorine_1&type=standard&major=M&minor=N&revision=R", then
// "&locale=" and the interface language's locale code when it has one. The
// version is the program's product version (major, minor, revision).
std::string BuildServerQuery();
// The same with the locale code given.
std::string BuildServerQuery(std::string_view locale);

// A GET of the page (relative to the product's folder: base, product key,
// "/", page) with the identifying query after "?" (or "&" when the page
// holds a "?") and the extra query (already encoded) after "&". True with
// the reply (at most 4095 bytes) when a 2xx reply came; false without
// network access, when the address would pass 2087 characters, or on any
// failure (logged with its outcome).
bool OpenInfoServer(std::string_view page, std::string_view extra_query, std::string& reply);
// The POST of the form to the upload page, the same way.
bool PostInfoServer(const HttpForm& form, std::string& reply);

// The information page's address: with network access the server's root
// with "?" and the query; without it the local "index.html" of the
// documents folder as a file URL (its path percent-encoded for the modern
// view), "?", the query, "&title=" and the encoded product caption.
std::u16string BuildInfoPageUrl(bool modern);

}  // namespace online
