/*
 * Answers the messages of four dialogs: the notice, the screenshot upload, the version box and the
 * screen mode error. Each procedure first offers a message to common_message, which serves the
 * timer, DPI changes and the end through the dialog's dialog_life_t, and then handles its own
 * set-up and commands. The upload fetches the rules at set-up, sends the form on command and lets
 * ParseUploadReply decide the closing box. The support mail puts the log on the clipboard and
 * opens a percent-encoded mail link. State is static per dialog kind, and InstallHelpDialogs ties
 * the procedures to their resources.
 */
#include "app/help_dialogs.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/control_font.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/product_identity.h"
#include "files/ui_text_document.h"
#include "olib/log_stream.h"
#include "platform/clipboard.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/text.h"

namespace shell {

namespace {

using platform::dialog_t;
namespace dm = platform::dm;

// UI texts of these dialogs.
namespace text {
inline constexpr std::uint32_t version = 53, not_available = 93, mail_body = 149, advice = 157, mail_subject = 159,
                               connection_failed = 167, uploading = 175, title_missing = 176, upload_question = 177,
                               no_spoiler = 178, spoiler = 179, about_caption = 216;
}

// The documentation folder's row of the data file names.
constexpr std::int32_t documentation_row = 3;
// The interface pictures' row, and the program icon's name there.
constexpr std::int32_t interface_picture_row = 17;
constexpr const char16_t* program_icon_name = u"icon";

constexpr const char16_t* support_file = u"support.txt";
constexpr const char16_t* emergency_file = u"emergency.txt";

// The mail link's buffers, in characters with the terminating zero.
constexpr std::size_t subject_capacity = 1024, body_capacity = 4096;
// The longest title a person may type, and the most the title is read with.
constexpr std::size_t upload_title_limit = 140, upload_title_bytes = 4096;

constexpr const char* regulation_page = "../ss_regulation.php";
constexpr const char* upload_page = "../ss_upload.php";
// A rules page begins with this mark; any other reply is the server's
// error message.
constexpr char rules_mark = '*';

// ------------------------------------------------------------ small helpers


std::span<const std::byte> file_bytes(const ::file_data_t& file) {
    // The span points into the file's own memory, so the file must outlive it. A file that was not
    // loaded gives an empty span.
    if (!file) return {};
    return {reinterpret_cast<const std::byte*>(file.data.get()), file.size};
}

// A file of the documentation folder read whole; empty when missing.
::file_data_t documentation_file(const char16_t* name) {
    // A null or an empty name both count as missing, and the caller gets an empty file to test.
    const char16_t* path = CreateFileName(DataFileNames, documentation_row, name);
    if (!path || !*path) return {};
    return orvik::LoadFile(path);
}

std::u16string from_server(std::string_view bytes) {
    std::u16string out;
    (void)platform::codepage::to_utf16(platform::codepage::shift_jis, bytes, out);
    // The conversion's result is not looked at; the caller gets whatever text was written, which
    // may be empty.
    return out;
}

// A server reply as the dialog reads it: up to the limit and a zero byte.
std::string_view bounded_reply(std::string_view reply) {
    // The length limit is applied first, so the search for the zero byte never goes past it.
    // Without a zero the whole bounded reply is kept, since find then answers npos.
    reply = reply.substr(0, std::min(reply.size(), info_reply_limit));
    return reply.substr(0, reply.find('\0'));
}

document_opener_t& opener() {
    static document_opener_t o;
    return o;
}

bool open_document(std::u16string_view url) {
    const std::string narrow = platform::text::utf16_to_utf8(url);
    // A replaced opener takes the place of the platform's entirely, and its answer is the result.
    // Both get the address as UTF-8.
    if (const document_opener_t& o = opener()) return o(narrow);
    return platform::window::open_url(narrow);
}

// A dialog's font that follows the DPI, and its housekeeping timer: every
// dialog here keeps them alike while it lives. One dialog of each kind at
// a time.
struct dialog_life_t {
    // Set by attach and empty again after end, which is why the DPI handler tests it first.
    std::unique_ptr<dialog_font_scaler_t> scaler;

    // The dialog's font description, as its texts gave it.
    UiText::font_desc_t attach(dialog_t& dialog, const char* entry) {
        UiText::font_desc_t font;
        // Applying the texts also fills in the font description, so it has to come before the
        // scaler is attached with that font.
        UiText::ApplyDialogTexts(font, &dialog, entry);
        scaler = DialogSupportService->make_font_scaler();
        scaler->attach(dialog, font, true, true);
        return font;
    }
    void on_dpi(platform::wparam_t wparam) {
        if (scaler) (void)scaler->on_dpi_changed(wparam, true, false);
    }
    void end(dialog_t& dialog) {
        // The timer stops first, so no housekeeping tick is left to come for a dialog that is
        // going. The scaler is detached before it is destroyed because it was attached to this
        // dialog's controls.
        DialogSupportService->stop_dialog_timer(dialog);
        if (scaler) scaler->detach();
        scaler.reset();
    }
};

// The messages every dialog here answers alike; true when handled.
bool common_message(dialog_life_t& life, dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam) {
    switch (message) {
        case dm::timer:
            // Another timer is left to the dialog's own switch by answering false.
            if (wparam != dialog_housekeeping_timer) return false;
            DialogSupportService->on_dialog_timer();
            return true;
        case dm::dpichanged:
            life.on_dpi(wparam);
            return true;
        case dm::destroy:
            life.end(dialog);
            return true;
        default:
            return false;
    }
}

// The low word of a command's wparam is the control's id; the high word carries the notification
// code and is dropped here.
std::int32_t command_id(platform::wparam_t wparam) { return static_cast<std::int32_t>(platform::low_word(wparam)); }

// Encodes the longest start of the text that fits the capacity encoded,
// never cutting a surrogate pair; the length written.
std::int32_t percent_encode_cut(char16_t* destination, std::size_t capacity, std::u16string_view source) {
    // One place is kept for the terminating zero. A capacity of 0 leaves no room, and the last
    // call then answers -1.
    const std::size_t room = capacity == 0 ? 0 : capacity - 1;
    std::size_t take = 0, used = 0;
    // Each unit is encoded on its own to learn its length before it is taken. With capacity 6 the
    // room is 5: "a b c" takes "a" (1), the space (3) and "b" (1), then stops at the next space,
    // giving "a%20b" and the zero.
    while (take < source.size()) {
        const char16_t c = source[take];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && take + 1 < source.size() && source[take + 1] >= 0xDC00 &&
                          source[take + 1] <= 0xDFFF;
        // Eight places are enough: an escaped character needs three and a surrogate pair two, plus
        // the zero.
        std::array<char16_t, 8> one{};
        const std::u16string_view unit = source.substr(take, pair ? 2 : 1);
        const std::int32_t need = PercentEncode(one.data(), one.size(), unit);
        if (need < 0 || used + static_cast<std::size_t>(need) > room) break;
        used += static_cast<std::size_t>(need);
        take += unit.size();
    }
    return PercentEncode(destination, capacity, source.substr(0, take));
}

}  // namespace

// ------------------------------------------------------------ the clipboard

void CopyLogToClipboard(platform::window::window_t*, std::span<const std::span<const std::byte>> chunks) {
    const std::u16string& log_path = GetLogFilePath();
    std::u16string text;
    // The log comes first and the chunks follow in order. A log that cannot be read adds nothing,
    // and the chunks are still copied. The loaded file is a temporary that lasts until the end of
    // this statement, long enough for the span into it.
    if (!log_path.empty()) text = platform::text::from_utf16le(file_bytes(orvik::load_named_file(log_path.c_str())));
    for (const std::span<const std::byte> chunk : chunks) text += platform::text::from_utf16le(chunk);
    if (platform::clipboard::set_text(text)) {
        DebugPrintf("%s: %s", "CopyLogToClipboard", "copied (information beep)");
    } else {
        DebugPrintf("%s: %s", "CopyLogToClipboard", "the clipboard could not be set (error beep)");
    }
}

// ------------------------------------------------------------ addresses

std::int32_t PercentEncode(char16_t* destination, std::size_t capacity, std::u16string_view source) {
    // Characters below 0x21 and those listed are escaped; everything else, non-ASCII text
    // included, passes unchanged. The listed ones all lie below 0x80, so two hex digits are
    // enough: "a&b" becomes "a%26b", which needs a capacity of 6.
    static constexpr std::u16string_view escaped = u" \"#%&/;<=>?[]`{}";
    static constexpr char16_t hex[] = u"0123456789abcdef";
    if (!destination) return -1;
    std::size_t length = 0;
    for (const char16_t c : source) {
        const bool escape = c < 0x21 || escaped.find(c) != std::u16string_view::npos;
        // An escape takes three characters, a plain one one; the zero must
        // still fit after it.
        const std::size_t need = escape ? 3 : 1;
        // On -1 the destination holds an unfinished start without its zero, so a caller must
        // encode again or empty the buffer before reading it.
        if (length + need + 1 > capacity) return -1;
        if (escape) {
            destination[length++] = u'%';
            destination[length++] = hex[(c >> 4) & 0xF];
            destination[length++] = hex[c & 0xF];
        } else {
            destination[length++] = c;
        }
    }
    // Reached with too little room only for an empty source and a capacity of 0, since the loop
    // has already kept a place for the zero.
    if (length + 1 > capacity) return -1;
    destination[length] = 0;
    // The length leaves out the zero, so an empty source answers 0, which is a success and not the
    // -1 of a failure.
    return static_cast<std::int32_t>(length);
}

bool IsPlainMailAddress(std::u16string_view address) {
    // none_of is true for an empty range, so an empty address has to be refused separately.
    if (address.empty()) return false;
    // In a mail link "?" begins the fields and "&" parts them, so an address holding either could
    // add fields of its own. Spaces and control characters are refused as well.
    return std::none_of(address.begin(), address.end(),
                        [](char16_t c) { return c <= 0x20 || c == 0x7F || c == u'?' || c == u'&'; });
}

std::optional<std::u16string> BuildSupportMailLink(std::u16string_view address, std::u16string_view title,
                                                   std::u16string_view subject_text, std::u16string_view body_text) {
    if (!IsPlainMailAddress(address)) return std::nullopt;
    // The subject reads "title:subject text". The array starts as zeros and is later read up to
    // its first zero.
    std::array<char16_t, subject_capacity> subject{};
    (void)platform::format_to(subject.data(), subject.size(), u"%s:%s", title, subject_text);
    std::array<char16_t, subject_capacity> encoded_subject{};
    // Raw text in the link could start fields of its own: a subject that
    // does not fit encoded is cut until it does.
    if (PercentEncode(encoded_subject.data(), encoded_subject.size(), subject.data()) < 0)
        (void)percent_encode_cut(encoded_subject.data(), encoded_subject.size(), subject.data());
    std::vector<char16_t> body(body_capacity, 0);
    // A body that does not fit is dropped whole, unlike the subject, and the link is still made.
    // The limit is 4095 encoded characters: 1365 spaces fit, 1366 do not.
    if (PercentEncode(body.data(), body.size(), body_text) < 0) body[0] = 0;
    return platform::format(u"mailto:%s?subject=%s&body=%s", address, std::u16string_view(encoded_subject.data()),
                            std::u16string_view(body.data()));
}

void SetDocumentOpener(document_opener_t o) { opener() = std::move(o); }
bool OpenDocument(std::u16string_view url) { return open_document(url); }

bool SendSupportMail(platform::window::window_t* owner) {
    // The log goes to the clipboard first: the player pastes it into any
    // mail, also when no mail link can be made here.
    const ::file_data_t support = documentation_file(support_file);
    // The chunk only refers to the support file, which therefore stays in a local until the copy
    // is done.
    const std::span<const std::byte> chunks[] = {file_bytes(support)};
    CopyLogToClipboard(owner, chunks);
    const std::u16string& address = UiText::support_address();
    if (!IsPlainMailAddress(address)) {
        DebugPrintf("%s: %s", "SendSupportMail", "the support address is not a plain address; no mail is prepared");
        return false;
    }
    const std::optional<std::u16string> link =
        BuildSupportMailLink(address, UiText::product_info(), UiTextOrEmpty(text::mail_subject), UiTextOrEmpty(text::mail_body));
    // True only when a link was made and the opener accepted it; the clipboard has been dealt with
    // by then in either case.
    return link && open_document(*link);
}

// ------------------------------------------------------------ the upload's reply

upload_reply_t ParseUploadReply(std::string_view reply) {
    // Only the first line counts, in the form "status message". For "  7 Thank you" the token is
    // "7" and the message "Thank you"; the leading spaces are skipped and just one space after the
    // token is dropped.
    reply = bounded_reply(reply);
    const std::string_view line = reply.substr(0, reply.find_first_of("\r\n"));
    upload_reply_t out;
    const std::size_t start = line.find_first_not_of(' ');
    // An empty reply or a blank first line leaves the status unset, which upload tells apart from
    // a status of 0. Past this point the token has at least one character, so front() is valid.
    if (start == std::string_view::npos) return out;
    const std::size_t space = line.find(' ', start);
    const std::string_view token = line.substr(start, space == std::string_view::npos ? line.npos : space - start);
    if (space != std::string_view::npos) out.message = std::string(line.substr(space + 1));
    // Sign and digits as far as they go; anything else reads as 0.
    std::size_t digits_from = (token.front() == '-' || token.front() == '+') ? 1 : 0;
    // "12abc" reads as 12 and "-5" as -5; "abc" has no digits and reads as 0.
    std::size_t digits_to = digits_from;
    while (digits_to < token.size() && token[digits_to] >= '0' && token[digits_to] <= '9') ++digits_to;
    std::int64_t value = 0;
    constexpr std::int64_t bound = std::numeric_limits<std::int32_t>::max();
    // The value is held at 2147483648 after each digit, so the next multiplication by ten stays
    // well inside 64 bits however many digits come. One above the bound is kept so that
    // -2147483648 can still be reached; a positive value is clamped back to 2147483647 below.
    for (std::size_t i = digits_from; i < digits_to; ++i) value = std::min(value * 10 + (token[i] - '0'), bound + 1);
    if (token.front() == '-') value = -value;
    out.status = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), bound));
    return out;
}

// ------------------------------------------------------------ Notice 134

std::intptr_t NoticeDialogProc(dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t) {
    static dialog_life_t life;
    if (common_message(life, dialog, message, wparam)) return 1;
    switch (message) {
        case dm::initdialog: {
            life.attach(dialog, "134");
            dialog.set_text(UiText::product_info());
            // Without this file the control keeps the text it already has.
            if (const ::file_data_t emergency = documentation_file(emergency_file))
                (void)dialog.set_item_text(notice_control::text, platform::text::from_utf16le(file_bytes(emergency)));
            (void)dialog.show_item(notice_control::guide, false);
            (void)dialog.enable_item(notice_control::support_mail, !UiText::support_address().empty());
            (void)DialogSupportService->start_dialog_timer(dialog);
            return 1;
        }
        case dm::command:
            switch (command_id(wparam)) {
                // Starting writes 0 to "SafetyQuit" before the dialog ends; leaving by exit or
                // cancel does not touch the stored value.
                case notice_control::start:
                case platform::dlgid::ok:
                    (void)RegWriteDword(section_main, u"SafetyQuit", 0);
                    (void)EndDialog(&dialog, notice_result::start);
                    break;
                case notice_control::exit:
                case platform::dlgid::cancel:
                    (void)EndDialog(&dialog, notice_result::exit);
                    break;
                // The dialog stays open after the mail, so the player can still choose to start or
                // to exit.
                case notice_control::support_mail:
                    (void)SendSupportMail(Shell().main_window);
                    break;
                case notice_control::guide:
                    if (const std::optional<std::u16string> guide = GetMenuCommandDocument(command::guide)) {
                        char16_t url[4096];
                        // Only a positive length means that the path was turned into a URL, so
                        // nothing is opened when the conversion fails.
                        if (PathToFileUrl(url, std::size(url), guide->c_str(), -1, true) > 0) (void)open_document(url);
                    }
                    break;
                default:
                    break;
            }
            return 1;
        default:
            return 0;
    }
}

// ------------------------------------------------------------ Upload 142

namespace {

struct upload_state_t {
    dialog_life_t life;
    // Path of the picture to send, set by upload_init and read when the player confirms; the next
    // set-up replaces it.
    std::u16string screenshot;
};
upload_state_t& upload_state() {
    static upload_state_t s;
    return s;
}

// The dialog is ended before the box is shown, so the box belongs to the main window and not to a
// dialog on its way out.
void end_with_box(dialog_t& dialog, std::u16string_view text, std::u16string_view caption) {
    (void)EndDialog(&dialog, upload_dialog_result);
    (void)ShowMessageBox(Shell().main_window, text, caption, mb::ok);
}

void upload_init(dialog_t& dialog, platform::lparam_t lparam) {
    upload_state_t& s = upload_state();
    s.life.attach(dialog, "142");
    // lparam carries a pointer to the path in UTF-8. It is converted into the state's own string
    // at once, so the caller's text is not needed after the set-up; a null pointer gives an empty
    // path.
    const char* path = reinterpret_cast<const char*>(lparam);
    s.screenshot = path ? platform::text::utf8_to_utf16(path) : std::u16string();
    std::string reply;
    // The rules are fetched during the set-up. When that fails, or the reply is not a rules page,
    // the dialog ends here, before the title is limited or the timer started.
    if (!OnlineService->open_info_server(regulation_page, {}, reply)) {
        end_with_box(dialog, UiTextOrEmpty(text::connection_failed), GetUiText235());
        return;
    }
    const std::string_view rules = bounded_reply(reply);
    // The test for empty comes first because front() needs a character. The mark is not removed
    // and is shown with the rules.
    if (rules.empty() || rules.front() != rules_mark) {
        end_with_box(dialog, from_server(rules), GetUiText235());
        return;
    }
    (void)dialog.set_item_text(upload_control::rules, from_server(rules));
    if (platform::edit_t* title = dialog.edit(upload_control::title)) title->set_limit(upload_title_limit);
    (void)DialogSupportService->start_dialog_timer(dialog);
}

// The title as the narrow text of this system's code page, bounded.
std::string upload_title(const dialog_t& dialog) {
    std::string narrow;
    (void)platform::codepage::from_utf16(platform::codepage::thread_ansi(), dialog.item_text(upload_control::title),
                                         narrow);
    // Leaves at most 4095 bytes, one short of the bound.
    if (narrow.size() >= upload_title_bytes) narrow.resize(upload_title_bytes - 1);
    return narrow;
}

void upload(dialog_t& dialog) {
    // The test is made on the converted title, the same text that the form sends.
    if (upload_title(dialog).empty()) {
        (void)ShowMessageBox(Shell().main_window, UiTextOrEmpty(text::title_missing), GetUiText238(), mb::ok);
        return;
    }
    const bool spoiler = dialog.button_state(upload_control::spoiler) == platform::bst::checked;
    const std::u16string question = platform::format(u"%s\r\n%s\r\n%s", dialog.item_text(upload_control::title),
                                                     UiTextOrEmpty(text::upload_question),
                                                     UiTextOrEmpty(spoiler ? text::spoiler : text::no_spoiler));
    // No is the default button, so a careless Enter sends nothing. Every answer but yes returns
    // with the dialog unchanged, ready for another try.
    if (ShowMessageBox(Shell().main_window, question, GetUiText237(),
                       mb::yesno | mb::iconquestion | mb::defbutton2) != dialog_result::yes)
        return;
    (void)dialog.enable_item(upload_control::title_label, false);
    (void)dialog.enable_item(upload_control::title, false);
    (void)dialog.set_item_text(upload_control::rules, UiTextOrEmpty(text::uploading));
    // The form carries these three and nothing else.
    const info_form_field_t fields[] = {{"comment", upload_title(dialog)}, {"secret", spoiler ? "1" : "0"}};
    // The screenshot goes along as a path; the title is read again from its control, which was
    // disabled above and not emptied.
    const info_file_field_t files[] = {{"ss", upload_state().screenshot}};
    const std::string reply = OnlineService->upload_to_info_server(upload_page, fields, files);
    const upload_reply_t answer = ParseUploadReply(reply);
    // Each outcome ends the dialog. The accepted status and any above it show the server's own
    // message, with different captions; a lower one shows the connection text instead and its
    // message is not used. A blank first line has no message at all, hence the fixed word.
    if (!answer.status) {
        end_with_box(dialog, from_server("Error"), GetUiText235());
    } else if (*answer.status == upload_accepted) {
        end_with_box(dialog, from_server(answer.message), GetUiText238());
    } else if (*answer.status > upload_accepted) {
        end_with_box(dialog, from_server(answer.message), GetUiText235());
    } else {
        end_with_box(dialog, UiTextOrEmpty(text::connection_failed), GetUiText235());
    }
}

}  // namespace

std::intptr_t UploadDialogProc(dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                               platform::lparam_t lparam) {
    upload_state_t& s = upload_state();
    if (common_message(s.life, dialog, message, wparam)) return 1;
    switch (message) {
        case dm::initdialog:
            upload_init(dialog, lparam);
            return 1;
        case dm::command:
            switch (command_id(wparam)) {
                case platform::dlgid::cancel:
                    (void)EndDialog(&dialog, upload_dialog_result);
                    return 1;
                // A dialog sends the OK command when Enter is pressed without a default button of
                // its own, so it is treated like the upload button.
                case platform::dlgid::ok:
                case upload_control::upload:
                    upload(dialog);
                    return 1;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

// ------------------------------------------------------------ Version 128

namespace {

struct version_state_t {
    dialog_life_t life;
    // Empty when the icon could not be loaded, and let go at the destroy message; a pointer from
    // VersionDialogPicture should not be kept beyond that.
    std::shared_ptr<const platform::image::picture_t> picture;
    UiText::font_desc_t text_font;  // the second font, 1200's
};

version_state_t& version_state() {
    static version_state_t s;
    return s;
}

// The text's own font: the dialog's description at 13 points, following
// the DPI as the dialog's font does.
void set_version_text_font(dialog_t& dialog, float dpi_scale) {
    if (platform::control_t* text = dialog.item(version_control::text))
        text->set_font(ScaledControlFont(version_state().text_font, version_text_points, dpi_scale));
}

// A missing name, a missing file and a picture that cannot be decoded all give no icon, and the
// version box opens without one. Only the decoding error is logged.
std::optional<platform::image::picture_t> load_program_icon() {
    const char16_t* path = CreateFileName(DataFileNames, interface_picture_row, program_icon_name);
    if (!path || !*path) return std::nullopt;
    const ::file_data_t file = orvik::LoadFile(path);
    if (!file) return std::nullopt;
    platform::image::picture_t picture;
    std::string error;
    if (!platform::image::decode(file.data.get(), file.size, picture, error)) {
        DebugPrintf("%s: %s", "VersionDialog", error.c_str());
        return std::nullopt;
    }
    return picture;
}

// The picture square, as high as the client less twice its top offset;
// the text beside it to the client's right and bottom edges. Only a
// dialog with a size of its own is laid out.
void layout_version(dialog_t& dialog) {
    const platform::dialog_rect_t client = dialog.rect();
    platform::control_t* picture = dialog.item(version_control::picture);
    platform::control_t* text = dialog.item(version_control::text);
    if (client.cx <= 0 || client.cy <= 0 || !picture || !text) return;
    constexpr std::int16_t gap = 2, right_margin = 4;
    platform::dialog_rect_t p = picture->rect();
    // For a client of 200 by 100 and a picture at 7, 7 the side is 100 - 14 = 86. A client too low
    // for the offsets gives 0 and not a negative size.
    const std::int16_t side = static_cast<std::int16_t>(std::max(0, client.cy - 2 * p.y));
    p.cx = p.cy = side;
    picture->set_rect(p);
    platform::dialog_rect_t t = text->rect();
    t.x = static_cast<std::int16_t>(p.x + p.cx + gap);
    // The right margin is counted from the picture's edge and so includes the gap. In the same
    // example the text starts at 7 + 86 + 2 = 95 and is 200 - 93 - 4 = 103 wide, ending at 198.
    t.cx = static_cast<std::int16_t>(std::max(0, client.cx - (p.x + p.cx) - right_margin));
    t.cy = static_cast<std::int16_t>(std::max(0, client.cy - t.y));
    text->set_rect(t);
}

void version_init(dialog_t& dialog) {
    version_state_t& s = version_state();
    // The description is kept because each DPI change needs it again to build the text's font.
    s.text_font = s.life.attach(dialog, "128");
    set_version_text_font(dialog, OwnerDpiScale());
    const std::u16string& title = UiText::product_info();
    std::u16string caption;
    // The caption is set only when the format succeeds; otherwise the dialog keeps the one it has.
    if (platform::vformat_append(caption, UiTextOrEmpty(text::about_caption),
                                 std::array<platform::fmt_arg_t, 1>{platform::fmt_arg_t(title)})
            .ok())
        dialog.set_text(caption);
    const UiText::about_info_t about = UiText::GetAboutInfo();
    std::u16string body;
    const std::u16string letter = BuildLetter(about.build);
    const std::array<platform::fmt_arg_t, 6> args = {
        platform::fmt_arg_t(title),   platform::fmt_arg_t(static_cast<int>(about.major)),
        platform::fmt_arg_t(static_cast<int>(about.minor)), platform::fmt_arg_t(letter),
        platform::fmt_arg_t(u"\r\n"), platform::fmt_arg_t(about.copyright)};
    if (platform::vformat_append(body, UiTextOrEmpty(text::version), args).ok())
        (void)dialog.set_item_text(version_control::text, body);
    if (platform::control_t* picture = dialog.item(version_control::picture)) {
        if (std::optional<platform::image::picture_t> icon = load_program_icon())
            s.picture = std::make_shared<const platform::image::picture_t>(std::move(*icon));
        picture->set_picture(s.picture);
        // The low five bits of a static control's style hold its type, so they are cleared before
        // the owner-drawn type is put in. Without a picture the style stays as it was.
        if (s.picture)
            picture->set_style((picture->style() & ~std::uint32_t{0x1F}) | platform::ss::ownerdraw |
                               platform::ws::visible);
    }
    // Runs here so that the controls are placed even if no size message follows; later ones lay
    // them out again.
    layout_version(dialog);
    (void)DialogSupportService->start_dialog_timer(dialog);
}

}  // namespace

std::u16string BuildLetter(std::uint16_t build) {
    constexpr std::uint16_t letters = 26;
    // 1 gives "a", 3 gives "c" and 26 gives "z"; 0 and anything from 27 on give no letter.
    if (build == 0 || build > letters) return {};
    return std::u16string(1, static_cast<char16_t>(u'a' + build - 1));
}

const platform::image::picture_t* VersionDialogPicture() {
    const version_state_t& s = version_state();
    // Null before the dialog was set up, after it was destroyed and when the icon could not be
    // loaded.
    return s.picture.get();
}

std::intptr_t VersionDialogProc(dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                platform::lparam_t) {
    version_state_t& s = version_state();
    // This and the DPI step must come before common_message, which answers both messages and so
    // ends the procedure. Moved below it, the picture and the text's own font would never be let
    // go or rescaled.
    if (message == dm::destroy) {
        s.picture.reset();
        if (platform::control_t* text = dialog.item(version_control::text)) text->set_font(std::nullopt);
    }
    if (message == dm::dpichanged) set_version_text_font(dialog, DpiScaleOfMessage(wparam));
    if (common_message(s.life, dialog, message, wparam)) return 1;
    switch (message) {
        case dm::initdialog:
            version_init(dialog);
            return 1;
        case platform::window::wm::size:
            layout_version(dialog);
            return 1;
        case dm::command:
            if (command_id(wparam) == platform::dlgid::ok || command_id(wparam) == platform::dlgid::cancel) {
                (void)EndDialog(&dialog, 0);
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

// ------------------------------------------------------------ Error 130

std::intptr_t ScreenModeErrorDialogProc(dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                        platform::lparam_t lparam) {
    static dialog_life_t life;
    if (common_message(life, dialog, message, wparam)) return 1;
    namespace ctl = screen_mode_error_control;
    switch (message) {
        // lparam selects the message: nonzero leaves the text for a failed window mode, zero the
        // one for a failed full screen together with its advice.
        case dm::initdialog: {
            life.attach(dialog, "130");
            // Our controls cannot be destroyed: a control that goes is hidden.
            if (lparam != 0) {
                (void)dialog.show_item(ctl::fullscreen_failed, false);
                (void)dialog.show_item(ctl::advice, false);
            } else {
                (void)dialog.show_item(ctl::window_failed, false);
                std::u16string advice;
                const std::u16string not_available = UiTextOrEmpty(text::not_available);
                // The advice takes the "not available" text as its argument. A failed format or an
                // empty result leaves the control's own text in place.
                if (platform::vformat_append(advice, UiTextOrEmpty(text::advice),
                                             std::array<platform::fmt_arg_t, 1>{platform::fmt_arg_t(not_available)})
                        .ok() &&
                    !advice.empty())
                    (void)dialog.set_item_text(ctl::advice, advice);
            }
            dialog.set_text(UiText::product_info());
            (void)DialogSupportService->start_dialog_timer(dialog);
            return 1;
        }
        case dm::command:
            switch (command_id(wparam)) {
                // These ids are handed on as the result themselves. With resume mapped to ok and
                // exit to no, a caller sees only ok, cancel or no from here.
                case platform::dlgid::ok:
                case platform::dlgid::cancel:
                case dialog_result::no:
                    (void)EndDialog(&dialog, command_id(wparam));
                    return 1;
                case ctl::resume:
                    (void)EndDialog(&dialog, dialog_result::ok);
                    return 1;
                case ctl::exit:
                    (void)EndDialog(&dialog, dialog_result::no);
                    return 1;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

// ------------------------------------------------------------ installing

void InstallHelpDialogs() {
    // Each resource number is tied to its procedure here, so this has to run before one of these
    // dialogs is opened.
    SetDialogProcedure(notice_dialog_resource, NoticeDialogProc);
    SetDialogProcedure(upload_dialog_resource, UploadDialogProc);
    SetDialogProcedure(version_dialog_resource, VersionDialogProc);
    SetDialogProcedure(screen_mode_error_resource, ScreenModeErrorDialogProc);
}

}  // namespace shell
