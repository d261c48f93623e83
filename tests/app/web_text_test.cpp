// The online services' text encodings and the information server's
// relative-text test.
#include <gtest/gtest.h>

#include <string>

#include "app/web_text.h"

namespace {

TEST(WebTextTest, Base64BreaksLinesAfterEvery76thOutputCharacter) {
    EXPECT_EQ(shell::Base64Encode("", false), "");
    EXPECT_EQ(shell::Base64Encode("abc", false), "YWJj");
    EXPECT_EQ(shell::Base64Encode("ab", false), "YWI=");
    EXPECT_EQ(shell::Base64Encode("a", false), "YQ==");
    // The byte 0xFB splits into the six-bit values 62 and 48, giving "+w==". In escaped form '+'
    // becomes "%2b" with a lower-case digit, while the '=' padding stays as it is.
    EXPECT_EQ(shell::Base64Encode("\xFB", true), "%2bw==");
    EXPECT_EQ(shell::Base64Encode("\xFF\xFF\xFF", false), "////");
    EXPECT_EQ(shell::Base64Encode("\xFF\xFF\xFF", true), "%2f%2f%2f%2f");
    // 57 bytes make one full line; the next line holds 74 characters.
    const std::string two_lines = shell::Base64Encode(std::string(57 + 57, 'a'), false);
    EXPECT_EQ(two_lines.find("\r\n"), 76u);
    // The line break's own two characters count toward the next 76, so the second break sits at 2
    // * 76 = 152 and not at 78 + 76 = 154.
    EXPECT_EQ(two_lines.find("\r\n", 78), 152u);
    // An escape counts its three characters toward the line and may be cut.
    const std::string escaped = shell::Base64Encode(std::string(57, '\xFF'), true);
    // Each 0xFF group encodes to slashes, so 25 escapes fill 75 characters and the 26th has room
    // just for its '%'.
    EXPECT_EQ(escaped.substr(72, 8), "%2f%\r\n2f");
}

TEST(WebTextTest, UrlEncodingEscapesReservedSpaceControlAndHighBytes) {
    EXPECT_EQ(shell::UrlEncode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(shell::UrlEncode("~x-_.[]{}\\^`|"), "~x-_.[]{}\\^`|");
    EXPECT_EQ(shell::UrlEncode(";/?:@&=+,$#%<>\""), "%3B%2F%3F%3A%40%26%3D%2B%2C%24%23%25%3C%3E%22");
    // DEL passes through unescaped, unlike the tab and the bytes from 0x80 up.
    EXPECT_EQ(shell::UrlEncode("\t\x7F\xC3\xA9"), "%09\x7F%C3%A9");
    // The limit counts output characters and may cut an escape in half; a limit of 0, as in the
    // next check, means no limit.
    EXPECT_EQ(shell::UrlEncode("  ", 5), "%20%");
    EXPECT_EQ(shell::UrlEncode("  ", 0), "%20%20");
}

TEST(WebTextTest, UrlDecodingTakesTwoCharactersPerEscapeAndEndsOnAShortOne) {
    const struct {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"%41", "A"},       {"a%20b+c", "a b+c"}, {"%4", "\x04"}, {"x%4", "x\x04"}, {"%4x!", "\x04!"},
        {"%zzA", ""}, {"ab%", "ab"},          {"%2b%2F", "+/"},
    };
    // An escape consumes two characters even when the second is no hex digit: "%4x!" swallows the
    // x and goes on with "!". An escape without a hex digit ends the result, so the A of "%zzA" is
    // lost. A plus sign is not turned into a space.
    for (const auto& c : cases) EXPECT_EQ(shell::UrlDecode(c.text), c.decoded) << c.text;
}

TEST(WebTextTest, RelativeServerTextHasNoSchemeSlashesBackslashOrLineBreak) {
    // A colon is refused when what stands before it could be a URI scheme, meaning a letter
    // followed by letters, digits, '+', '-' or '.'. So "3d:x" and "-a:b" pass, and so does "12:00"
    // after an '='.
    for (const char* good : {"", "../ss_regulation.php", "rank.php", "id=3&t=12:00", "a/b.php", "3d:x", "-a:b"})
        EXPECT_TRUE(shell::IsRelativeServerText(good)) << good;
    for (const char* bad : {"http:", "https://x", "HTTP:x", "a+b.c-d:x", "a//b", "//x", "a\\b", "a\rb", "a\nb",
                            "mailto:x"})
        EXPECT_FALSE(shell::IsRelativeServerText(bad)) << bad;
}

}  // namespace
