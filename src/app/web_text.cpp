/*
 * Turns bytes into text fit for a web request and back: Base64 with optional escapes,
 * percent-encoding and its decoding, and a test for text that stays relative to a server. The
 * functions share no state and work byte by byte, so multi-byte characters are not kept together.
 */
#include "app/web_text.h"

#include <cstdio>

namespace shell {

namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t base64_line = 76;
// The percent sign is in the list, so a literal "%41" goes out as "%2541" and does not come back
// as "A".
constexpr std::string_view url_reserved = ";/?:@&=+,$#%<>\"";

void append_hex(std::string& out, unsigned char byte, const char* format) {
    // Room for "%", two digits and the terminator.
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, format, byte);
    out += escaped;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Base64Encode(std::string_view bytes, bool escape) {
    std::string out;
    std::size_t symbols = 0;
    // Every character goes through here, so the line breaks fall after each
    // 76th character of the whole output, escapes and breaks included.
    const auto put = [&](char c) {
        out += c;
        // The first break comes at size 76 and makes it 78, so the second follows after 74 more
        // characters, at 152.
        if (out.size() % base64_line == 0) out += "\r\n";
    };
    const auto symbol = [&](unsigned index) {
        const char c = base64_alphabet[index];
        // An escaped character counts once although it writes three, because the padding depends
        // on symbols and not on output length.
        ++symbols;
        if (escape && (c == '+' || c == '/')) {
            std::string escaped;
            append_hex(escaped, static_cast<unsigned char>(c), "%%%02x");
            for (char e : escaped) put(e);
        } else {
            put(c);
        }
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
        // gives 0x4D616E and the symbols 19, 22, 5 and 46, "TWFu".
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
        symbol(v >> 18 & 63);
        symbol(v >> 12 & 63);
        symbol(v >> 6 & 63);
        symbol(v & 63);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two symbols and two bytes give three: "M" ends as "TQ==", "Ma"
        // as "TWE=".
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        symbol(v >> 18 & 63);
        symbol(v >> 12 & 63);
        if (rest == 2) symbol(v >> 6 & 63);
    }
    while (symbols % 4 != 0) {
        put('=');
        ++symbols;
    }
    return out;
}

std::string UrlEncode(std::string_view text, std::size_t max_length) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // As a signed char a byte from 0x80 up is negative, so the one comparison catches it as
        // well as controls and the space.
        if (url_reserved.find(c) != std::string_view::npos || static_cast<signed char>(c) <= 0x20)
            append_hex(out, byte, "%%%02X");
        else
            out += c;
    }
    if (max_length > 0 && out.size() > max_length - 1) out.resize(max_length - 1);
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A "%" at the very end is no error: substr may start at the text's end and then gives an
        // empty view.
        const std::string_view digits = text.substr(i + 1, 2);
        unsigned value = 0;
        for (char c : digits) {
            const int d = hex(c);
            if (d < 0) break;
            value = value * 16 + unsigned(d);
        }
        // "%zz" counts as 0 just like "%00", so "a%zzb" decodes to "a".
        if (value == 0) break;
        out += static_cast<char>(value);
        if (digits.size() < 2) break;
        i += 2;
    }
    return out;
}

bool IsRelativeServerText(std::string_view text) {
    if (text.find("//") != std::string_view::npos) return false;
    if (text.find_first_of("\\\r\n") != std::string_view::npos) return false;
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (!text.empty() && is_alpha(text[0])) {
        std::size_t i = 1;
        while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                                   text[i] == '.'))
            ++i;
        // The colon matters only directly after the scheme characters: "http:x" is refused, while
        // "a/b:c" passes because the slash stops the scan.
        if (i < text.size() && text[i] == ':') return false;
    }
    return true;
}

}  // namespace shell
