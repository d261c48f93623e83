// The update: the update server is asked whether a newer build exists; when
// one does and the player agrees, every file the server names is downloaded
// into the program's folder under the temporary folder with a progress
// dialog, each file's detached signature is checked, and the installer
// among them is started with that folder as its working folder; the caller
// then ends the program.
//
// Nothing downloaded runs unchecked: every file must carry a detached
// Ed25519ph signature at its address + ".sig" that checks against the
// public key of the setting "UpdatePublicKey" (section "main", base64 text;
// empty, the default, accepts no file). A file that fails is deleted with
// the rest of the download and refused with its own message, and nothing is
// started. The installer ("exec") must be one of the checked files.
//
// Addresses go through platform::http: https with verified certificates,
// plain http only to this machine (a test's server). No request goes out
// before the player allowed network access (NetworkAllowed).
//
// Threads: RunUpdate and the progress dialog on the main thread; the
// download on a thread of its own that talks to the dialog only through a
// queue of events that the dialog drains, and an atomic cancel flag that the
// thread asks before every read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/http_client.h"
#include "platform/dialog_model.h"
#include "platform/process.h"
#include "platform/window.h"

namespace online {

// The update reply: the first token (up to a space, CR or LF) is a decimal
// status, update_offered when there is an update; then LF lines "key=value",
// a key taken as a line prefix in this order (a line belongs to the first
// key it begins with, only when "=" follows it; a CR before the LF stays in
// the value).
inline constexpr long update_offered = 101;
// At most this many reply bytes; a longer reply is a failure.
inline constexpr std::size_t update_reply_limit = 2084;
namespace update_key {
inline constexpr int name = 0, major = 1, minor = 2, revision = 3, file = 4, exec = 5;
}
inline constexpr std::string_view update_key_names[] = {"name", "major", "minor", "revision", "file", "exec"};

// The reply's lines by key, in reply order.
using update_table_t = std::multimap<int, std::string>;

// The first token's number; nothing when it is no number.
std::optional<long> UpdateReplyStatus(std::string_view reply);
// The lines after the first token into the table (appended).
void ParseUpdateReply(std::string_view reply, update_table_t& table);

// What the table offers. "name" and "exec" come from the first line of
// their key, "major", "minor" and "revision" from the last; name and exec
// are code page 932. The numbers are taken as 16-bit.
struct update_offer_t {
    std::u16string name;
    std::uint16_t major = 0, minor = 0;
    char16_t revision_letter = u' ';
    std::u16string exec;
    std::vector<std::string> files;  // in reply order
};
update_offer_t MakeUpdateOffer(const update_table_t& table);
// A revision as the version shows it: 0 a space, 1 "a", 2 "b" and so on
// (0x60 plus the number, kept as that character code).
char16_t RevisionLetter(std::uint32_t revision);

// The name a downloaded file gets: the last segment of the address's path,
// percent-decoded, read as UTF-8; nothing unless it is a plain name (not
// empty, no "..", no separator, no control character).
std::optional<std::u16string> DownloadFileName(std::string_view url);
// The installer's file name: what follows the last "\" or "/" of "exec".
std::u16string InstallerFileName(std::u16string_view exec);

// How the update runs, beside the server settings (ServerSettings): the
// public key, the waits the download makes, and who starts the installer.
struct update_settings_t {
    // Base64 of the 32-byte Ed25519 public key; the setting "UpdatePublicKey".
    std::string public_key;
    // Before each file's first read, and after the last file before the
    // dialog is told the download is complete.
    std::chrono::milliseconds first_read_wait{100};
    std::chrono::milliseconds settle_wait{1000};
    // How long the dialog's end waits for the thread to stop.
    std::chrono::milliseconds thread_wait{10000};
    // Starts the installer in the folder; platform::process::start_program
    // by default, never a shell.
    std::function<platform::process::start_result_t(const std::filesystem::path& program,
                                                    const std::filesystem::path& folder)>
        start;
};
// Read from the settings on first use.
update_settings_t& UpdateSettings();

// CheckForUpdate: a GET of the update server's base address, "?" and the
// identifying query (BuildServerQuery), the reply read into `reply` (at
// most update_reply_limit bytes). True when the reply's status is
// update_offered. Without network access false, nothing sent; a failed
// open or read (no answer, a status outside 2xx, a reply too long, a time-out)
// logs "Connect failed(%d) : %s" with the outcome and the base address.
bool CheckForUpdate(HttpClient& client, std::string& reply);

// The download folder: "halvorine_1" under the temporary folder (user
// file-name entry 3), and a file's path in it (a name without extension
// gets ".tmp").
std::filesystem::path UpdateDownloadFolder();
std::filesystem::path UpdateDownloadPath(std::u16string_view name);
// Deletes every file (not folders) in the download folder.
void DeleteOldDownloads();

// The progress dialog (resource 147): the text 1301, the bar 1302 (0 to
// 1000), Cancel (2). It ends with 1 when every file came and was checked,
// with 3 on an error, a cancel or an early end of the thread.
inline constexpr std::int32_t update_dialog_resource = 147;
namespace update_dialog {
inline constexpr std::int32_t id_text = 1301, id_bar = 1302, id_cancel = platform::dlgid::cancel;
inline constexpr std::intptr_t result_done = 1, result_failed = 3;
inline constexpr std::int32_t bar_range = 1000;
// The timer that takes the thread's events, and its period.
inline constexpr std::uintptr_t events_timer = 1;
inline constexpr std::uint32_t events_period_ms = 20;
}  // namespace update_dialog

// Interface texts of the update (system table); the signature refusal has
// a number of its own past the built-in table, which a language pack may
// give, with the built-in wording below as its default.
namespace update_text {
inline constexpr std::uint32_t ask = 150, declined = 151, downloading = 152, stop = 153, download_failed = 154,
                               create_failed = 155, progress = 156, refused_signature = 261;
inline constexpr std::uint32_t error_caption = 235, question_caption = 237, information_caption = 238;
inline constexpr std::u16string_view refused_signature_default =
    u"The signature of %s does not match the update's key.\nThe file was deleted and the update will be interrupted.";
}  // namespace update_text

// RunUpdate: 1 when the installer was started and the program is to end,
// else 0. The owner (may be null) owns the questions and the dialog.
int RunUpdate(platform::window::window_t* owner);

}  // namespace online
