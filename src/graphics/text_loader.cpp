/*
 * Cuts a text into tokens in place, drops comments and gives the first token to ParseToken; later
 * ones come from NextToken and the argument helpers. Parse keeps two copies with equal offsets:
 * the tokenizer writes NULs into one, while the other stays whole for finding line ends. The
 * tokenizer's position is shared by all loaders, so one text must be finished before another is
 * begun.
 */
#include "graphics/text_loader.h"

#include <charconv>
#include <cstring>

#include "files/binvalue.h"
#include "olib/log_stream.h"
#include "platform/codepage.h"

namespace cp = platform::codepage;

namespace {

// Where a call with null text goes on. It points into the caller's buffer and is null once no
// token is left.
char* tokenizer_position = nullptr;

// strchr also finds the closing NUL of the delimiters, so without the first test skipping would
// run past the text's end.
bool is_delimiter(char c, const char* delimiters) { return c != '\0' && std::strchr(delimiters, c) != nullptr; }

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Past the line end at p (CR LF counts as one).
std::size_t past_line_end(const std::vector<char>& text, std::size_t p) {
    // Reading p + 1 stays in bounds because the text ends in two NULs.
    return text[p] == '\r' && text[p + 1] == '\n' ? p + 2 : p + 1;
}

}  // namespace

// The text must end in two NULs, since the stored position is one past the token's end. Steps go
// by whole characters, so the second byte of a double-byte character is not taken for a delimiter.
// The text a "b c",d gives a, then b c, then d.
char* TextTokenize(char* text, const char* delimiters) {
    char* p = text ? text : tokenizer_position;
    if (!p) return nullptr;
    const cp::cp_t code_page = cp::thread_ansi();
    while (is_delimiter(*p, delimiters)) p = const_cast<char*>(cp::next_char(code_page, p));
    if (*p == '\0') {
        tokenizer_position = nullptr;
        return nullptr;
    }
    char* token = p;
    // A quote counts only at a token's start. An empty pair gives an empty token, which differs
    // from the null of the text's end.
    if (*p == '"') {
        token = ++p;
        while (*p != '\0' && *p != '"') p = const_cast<char*>(cp::next_char(code_page, p));
    } else {
        while (*p != '\0' && !is_delimiter(*p, delimiters)) p = const_cast<char*>(cp::next_char(code_page, p));
    }
    // p is the token's end: a delimiter or quote to overwrite, or the text's
    // first closing NUL, whose follower is the second.
    *p = '\0';
    tokenizer_position = p + 1;
    return token;
}

CTextLoader::CTextLoader(const char* class_name) : class_name_(class_name) {}

CTextLoader::~CTextLoader() = default;

int CTextLoader::Output(const char16_t* line) {
    LogWriteLineW(line);
    return 1;
}

const char* CTextLoader::Delimiters() const { return ", \t\r\n"; }

bool CTextLoader::IsComment(const char* token) const { return token[0] == '/' && token[1] == '/'; }

bool CTextLoader::IsDirective(const char* token) const { return token[0] == '@'; }

bool CTextLoader::IsIntegerStart(const char* token) const {
    return (token[0] >= '0' && token[0] <= '9') || token[0] == '+' || token[0] == '-';
}

bool CTextLoader::IsRealStart(const char* token) const { return IsIntegerStart(token) || token[0] == '.'; }

// An empty file fails like an unreadable one, and the path for reports changes only after a
// successful read.
bool CTextLoader::LoadFile(const char16_t* path) {
    const file_data_t data = orvik::LoadFile(path);
    if (!data || data.size == 0) return false;
    path_ = path;
    return Parse(reinterpret_cast<const char*>(data.data.get()), data.size);
}

bool CTextLoader::Parse(const char* bytes, std::size_t length) {
    std::vector<char> work(length + 2, '\0');
    if (length) std::memcpy(work.data(), bytes, length);
    // Copied before the first token is cut, while the delimiters are still there.
    text_ = work;
    buffer_ = work.data();
    push_back_ = false;
    current_ = TextTokenize(buffer_, Delimiters());
    const bool result = ParseToken(SkipComments());
    // The work buffer dies on return, so the pointers into it are cleared. text_ stays for line
    // numbers in later reports.
    buffer_ = nullptr;
    current_ = nullptr;
    tokenizer_position = nullptr;
    return result;
}

// A pushed-back token is returned as it is; its comments were already skipped.
char* CTextLoader::NextToken() {
    if (push_back_) {
        push_back_ = false;
        return current_;
    }
    current_ = TextTokenize(nullptr, Delimiters());
    return SkipComments();
}

// The cut may have overwritten the line end, so it is sought in text_ and tokenizing restarts
// behind it. In "// a b\nc" the comment is at 0 and the line end at 6, so the next token is read
// from 7. The loop handles comment lines in a row.
char* CTextLoader::SkipComments() {
    while (current_ && IsComment(current_)) {
        std::size_t p = static_cast<std::size_t>(current_ - buffer_);
        const std::size_t end = text_.size() - 2;
        while (p < end && !is_line_end(text_[p])) ++p;
        // A comment on the last line ends the text; the position is left
        // at its end so that nothing follows.
        if (p >= end) {
            current_ = TextTokenize(buffer_ + end, Delimiters());
            break;
        }
        current_ = TextTokenize(buffer_ + past_line_end(text_, p), Delimiters());
    }
    return current_;
}

int CTextLoader::CurrentLine() const {
    if (text_.size() < 2) return 1;
    const std::size_t end = text_.size() - 2;
    // With a token: the line ends before it. Without one: the line ends
    // that more text follows, so a closing line end starts no new line.
    const bool at_token = current_ && buffer_;
    const std::size_t limit = at_token ? static_cast<std::size_t>(current_ - buffer_) : end;
    int line = 1;
    for (std::size_t p = 0; p < limit;) {
        if (!is_line_end(text_[p])) {
            ++p;
            continue;
        }
        p = past_line_end(text_, p);
        if (at_token || p < end) ++line;
    }
    return line;
}

int CTextLoader::ReportV(const char* format, std::span<const platform::fmt_arg_t> args) {
    // Tokens are text of the thread's code page; the pattern is UTF-8.
    const cp::cp_t code_page = cp::thread_ansi();
    std::vector<std::string> converted;
    // The list holds views of these strings. Growing the vector would move short strings and leave
    // their views dangling, so the room is taken first.
    converted.reserve(args.size());
    std::vector<platform::fmt_arg_t> list(args.begin(), args.end());
    for (platform::fmt_arg_t& a : list) {
        if (a.kind() != platform::fmt_arg_t::kind_t::narrow_str || a.is_null() || code_page == cp::utf8) continue;
        std::u16string wide;
        std::string utf8;
        cp::to_utf16(code_page, a.narrow(), wide);
        cp::from_utf16(cp::utf8, wide, utf8);
        converted.push_back(std::move(utf8));
        a = platform::fmt_arg_t(std::string_view(converted.back()));
    }
    char message[message_capacity];
    message[0] = '\0';
    platform::vformat_to(message, sizeof message, format ? format : "", list);
    std::u16string wide_message;
    cp::to_utf16(cp::utf8, message, wide_message);

    std::u16string line;
    const platform::fmt_arg_t head[] = {platform::fmt_arg_t(class_name_), platform::fmt_arg_t(path_),
                                        platform::fmt_arg_t(CurrentLine())};
    platform::vformat_append(line, u"%S: error: file(%s): line(%d): ", head);
    line += wide_message;
    if (line.size() > line_capacity - 1) {
        // One unit is kept for the closing NUL.
        std::size_t cut = line_capacity - 1;
        // Never half a surrogate pair.
        if (line[cut - 1] >= 0xD800 && line[cut - 1] <= 0xDBFF) --cut;
        line.resize(cut);
    }
    return Output(line.c_str());
}

namespace {

// The start of the number the C conversions read: leading white space and
// a plus sign skipped (a minus sign is the parsers' own).
const char* number_start(const char* token) {
    while (*token == ' ' || (*token >= '\t' && *token <= '\r')) ++token;
    // from_chars accepts no plus sign, so it is skipped here. In "+-5" it stays, and the
    // conversion fails and gives 0.
    if (*token == '+' && token[1] != '-' && token[1] != '+') ++token;
    return token;
}

}  // namespace

// Reads 64 bits and keeps the low 32: 4294967297 becomes 1. No digits, or a number beyond 64 bits,
// gives 0.
std::int32_t CTextLoader::ToInteger(const char* token) {
    const char* p = number_start(token);
    long long value = 0;
    const auto r = std::from_chars(p, p + std::strlen(p), value);
    if (r.ec != std::errc()) return 0;
    // Out of range wraps as the 32-bit conversion did.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

float CTextLoader::ToReal(const char* token) {
    const char* p = number_start(token);
    double value = 0;
    const auto r = std::from_chars(p, p + std::strlen(p), value);
    if (r.ec == std::errc::result_out_of_range) return 0;
    return r.ec == std::errc() ? static_cast<float>(value) : 0.0f;
}

// A directive ends an argument list. With optional set it is pushed back, so the next NextToken
// returns it; otherwise it is consumed but stays current, so Fail can name it. The text's end
// gives null as well.
const char* CTextLoader::ArgumentToken(bool optional) {
    const char* t = NextToken();
    if (t && IsDirective(t)) {
        if (optional) PushBack();
        return nullptr;
    }
    return t;
}

// The value changes only on present. Reading optional integers from "5 @clip" gives 5, then
// absent, and @clip is still there for the caller. A wrong token is not pushed back.
CTextLoader::argument_t CTextLoader::IntegerArgument(std::int32_t& value, bool optional) {
    const char* t = ArgumentToken(optional);
    if (!t) return argument_t::absent;
    if (!IsIntegerStart(t)) return argument_t::wrong;
    value = ToInteger(t);
    return argument_t::present;
}

CTextLoader::argument_t CTextLoader::RealArgument(float& value, bool optional) {
    const char* t = ArgumentToken(optional);
    if (!t) return argument_t::absent;
    if (!IsRealStart(t)) return argument_t::wrong;
    value = ToReal(t);
    return argument_t::present;
}

// The name points into the work buffer, so it must be copied if it is needed after Parse.
CTextLoader::argument_t CTextLoader::NameArgument(const char*& value, bool optional) {
    value = ArgumentToken(optional);
    return value ? argument_t::present : argument_t::absent;
}

bool CTextLoader::WideNameArgument(std::u16string& value) {
    const char* name = nullptr;
    if (NameArgument(name, false) != argument_t::present) return false;
    value.clear();
    platform::codepage::to_utf16(platform::codepage::thread_ansi(), name, value);
    return true;
}

// Passes the current token to the message as its argument, or "null" at the text's end. The false
// result lets a parser report and give up in one return statement.
bool CTextLoader::Fail(const char* message) {
    Report(message, current_ ? static_cast<const char*>(current_) : "null");
    return false;
}
