// The small dialogs and actions of the Help menu and of start-up: the
// support mail (the log copied to the clipboard, the user's mail program
// opened with a prepared message), the Notice after an unclean exit (134),
// the screenshot upload (142), the version dialog (128) and the error
// dialog of a failed screen-mode switch (130).
//
// Each dialog takes its interface text entry (its resource number), keeps a
// font that follows the display's DPI and runs the common housekeeping
// timer while it lives (the upload dialog only once its rules are shown).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dialog_model.h"
#include "platform/image.h"
#include "platform/window.h"

namespace shell {

// ---- Resources and controls

inline constexpr std::int32_t version_dialog_resource = 128;
inline constexpr std::int32_t screen_mode_error_resource = 130;
inline constexpr std::int32_t notice_dialog_resource = 134;
inline constexpr std::int32_t upload_dialog_resource = 142;

namespace notice_control {
inline constexpr std::int32_t text = 1267, start = 1430, exit = 1431, guide = 41028, support_mail = 1266;
}
namespace upload_control {
inline constexpr std::int32_t rules = 1303, title_label = 1304, title = 1305, spoiler = 1306, upload = 1433;
}
namespace version_control {
inline constexpr std::int32_t picture = 1201, text = 1200;
}
// The version text's own font size: the dialog's face at 13 points.
inline constexpr float version_text_points = 13.0f;
namespace screen_mode_error_control {
inline constexpr std::int32_t window_failed = 1311, fullscreen_failed = 1272, unsupported = 1391, advice = 1312,
                              resume = 1434, exit = 1435;
}

// The Notice dialog's results.
namespace notice_result {
inline constexpr std::intptr_t start = 1, exit = 2;
}
// What the upload dialog always ends with, whatever the server answered.
inline constexpr std::intptr_t upload_dialog_result = -1;

// ---- The clipboard

// Puts the whole log file (GetLogFilePath) followed by each chunk, in
// order, on the clipboard as one text. The log and the chunks are UTF-16LE
// bytes; a byte-order mark at the start of the log or of a chunk is left
// out, as is an odd last byte. A missing log adds nothing. On success the
// information beep sounds, else the error beep (the clipboard could not be
// opened or refused the text); both are lines in the log here, where no
// system beep exists. Only the player's Copy and the support mail call it.
void CopyLogToClipboard(platform::window::window_t* owner, std::span<const std::span<const std::byte>> chunks);

// ---- Addresses

// Copies source into destination (capacity characters, the terminating
// zero included), writing each character below U+0021 and each of
// space " # % & / ; < = > ? [ ] ` { } as "%" and two lower-case hex digits;
// every other character, non-ASCII ones included, is copied. Answers the
// length written (without the zero), or -1 as soon as an escape (three
// characters) or a plain character would leave no room for the zero; the
// destination then holds no usable text. A null destination answers -1.
[[nodiscard]] std::int32_t PercentEncode(char16_t* destination, std::size_t capacity, std::u16string_view source);

// A support address that may go into a mailto link as it stands: not
// empty, no "?" or "&" (which would start the link's own fields) and no
// blanks or control characters (which could add header fields).
bool IsPlainMailAddress(std::u16string_view address);

// The support mail's link "mailto:<address>?subject=<s>&body=<b>": the
// subject is "<title>:<subject text>" cut to 1023 characters, then
// percent-encoded into at most 1023 characters; when it does not fit
// encoded it is cut further (never inside a surrogate pair) until it does,
// so raw text never reaches the link. The body is the body text
// percent-encoded into at most 4095 characters, or empty when it does not
// fit. Nothing when the address is not plain (IsPlainMailAddress).
std::optional<std::u16string> BuildSupportMailLink(std::u16string_view address, std::u16string_view title,
                                                   std::u16string_view subject_text, std::u16string_view body_text);

// The opener of links and documents (the mail link, the guide); the user's
// own programs (platform::window::open_url) unless one is set. An empty
// opener puts that back. Tests set their own.
using document_opener_t = std::function<bool(std::string_view url)>;
void SetDocumentOpener(document_opener_t opener);
// Hands the address to the opener; its answer.
bool OpenDocument(std::u16string_view url);

// The support mail: "support.txt" of the documentation folder (empty when
// missing) is copied after the log to the clipboard, then the link is
// opened with the product title, UI text 159 as the subject and UI text 149
// as the body. With an address that is not plain the log is still copied,
// but no link is opened and the refusal is logged; false then, and when
// nothing could open the link.
bool SendSupportMail(platform::window::window_t* owner);

// ---- The upload's reply

// The server's answer to an upload: its first line is a status number, a
// space and a message. The reply is read up to 4095 bytes and up to a zero
// byte. status is nothing when the reply has no first token. A token that
// is not a number reads as 0 (a failure); a number past the 32-bit range is
// taken as its nearest bound, never wrapped.
struct upload_reply_t {
    std::optional<std::int32_t> status;
    std::string message;  // the rest of the first line, in the server's code page 932
};
upload_reply_t ParseUploadReply(std::string_view reply);
// The status that means the upload was taken; above it the server refused
// (its message is shown), below it the exchange failed.
inline constexpr std::int32_t upload_accepted = 100;
// How much of a server reply is read.
inline constexpr std::size_t info_reply_limit = 4095;

// ---- The dialogs' procedures

// Notice 134: the product title as caption, "emergency.txt" (UTF-16LE) in
// its text, the guide button hidden, the mail button only with a support
// address. Start (1430, Enter) writes SafetyQuit 0 and ends with 1; Exit
// (1431, Escape) ends with 2 and writes nothing.
std::intptr_t NoticeDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t lparam);
// Upload 142: its argument is the screenshot's path (a zero-terminated
// UTF-8 text). The rules page "../ss_regulation.php" is fetched first: no
// reply ends with -1 and UI text 167 under UI text 235; a reply that does
// not begin with "*" ends with -1 and shows it under UI text 235; else the
// rules are shown and the title may be typed (140 characters). Upload asks
// for a title (UI text 176 under 238), asks to confirm, then posts
// "comment", "secret" and the file "ss" and ends with -1, showing the
// server's answer (see ParseUploadReply): 100 its message under UI text
// 238, above 100 its message under 235, below 100 UI text 167 under 235,
// no status "Error" under 235. Cancel ends with -1.
std::intptr_t UploadDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t lparam);
// Version 128: caption UI text 216 with the product title; text UI text 53
// with the title, the version's major and minor number, the build as a
// letter ("a" for 1 … "z" for 26, else none), a line break and the
// copyright year; the program's icon picture in place of 1201 when it
// loads (see VersionDialogPicture). OK and Cancel end with 0.
std::intptr_t VersionDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                platform::lparam_t lparam);
// Error 130: its argument is non-zero when the switch to window mode
// failed. OK, Cancel and No end with their own id, Resume (1434) with 1
// (OK), Exit (1435) with 7 (No).
std::intptr_t ScreenModeErrorDialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                        platform::lparam_t lparam);

// The build number as the version text shows it: "a" to "z" for 1 to 26,
// empty otherwise.
std::u16string BuildLetter(std::uint16_t build);

// The program's icon picture ("icon" of the interface pictures) while a
// version dialog that shows it lives; null otherwise. Whoever draws
// dialogs draws it stretched over control 1201 (an owner-drawn static).
const platform::image::picture_t* VersionDialogPicture();

// Puts the four procedures in place for their resources, so that
// RunModalDialog without a procedure runs them. Once, at start-up.
void InstallHelpDialogs();

}  // namespace shell
