/*
 * Checks the tokenizer and the loader built on it, from single characters up to files on disk.
 * TextTokenize cuts a writable buffer in place and remembers its position for calls with null;
 * CTextLoader hands the first token to ParseToken, which pulls the rest with NextToken. The
 * loaders here collect tokens and catch the error line in Output instead of letting it go
 * elsewhere, so a test can compare the exact text and line number. Tests that need another code
 * page set it for the thread and clear it again at the end.
 */
#include "graphics/text_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

// Collects every token and, when told, reports an error at one of them or
// after the last.
class probe_loader_t : public CTextLoader {
public:
    probe_loader_t() : CTextLoader("CProbe") {}
    std::vector<std::string> tokens;
    std::vector<std::u16string> lines;
    std::string fail_at;  // a token, or "end"
    bool called_with_null = false;

    // The line is copied because the tests read it after the parse is over.
    int Output(const char16_t* line) override {
        lines.emplace_back(line);
        return 7;
    }
    // The first token comes as the argument and is null when the text has none, so the loop must
    // test before it uses t.
    bool ParseToken(char* t) override {
        called_with_null = t == nullptr;
        for (; t; t = NextToken()) {
            tokens.emplace_back(t);
            // Report answers non-zero here; its negation makes ParseToken return false, and with
            // it the whole parse fails.
            if (!fail_at.empty() && tokens.back() == fail_at) return !Report("bad %s", t);
        }
        if (fail_at == "end") return !Report("ended");
        return true;
    }
    bool parse(const std::string& text) { return Parse(text.data(), text.size()); }
};

std::vector<std::string> tokens_of(const std::string& text) {
    probe_loader_t loader;
    EXPECT_TRUE(loader.parse(text));
    return loader.tokens;
}

using list_t = std::vector<std::string>;

// The thread's code page for one test.
struct code_page_scope_t {
    // The destructor clears the setting even when an ASSERT leaves the test early, so later tests
    // on this thread do not inherit it.
    explicit code_page_scope_t(platform::codepage::cp_t cp) { platform::codepage::set_thread_ansi(cp); }
    ~code_page_scope_t() { platform::codepage::clear_thread_ansi(); }
};

}  // namespace

TEST(TextTokenize, CutsTokensByTheDelimiterQuoteAndCommentRules) {
    struct case_t {
        const char* text;
        list_t tokens;
    } cases[] = {
        {"@title,10 20\t30", {"@title", "10", "20", "30"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x \"a b", {"x", "a b"}},  // an unclosed quote runs to the end
        {"x\"y\" z", {"x\"y\"", "z"}},  // a quote inside a token is plain
        {"\"\" z", {"", "z"}},
        {"a//b c", {"a//b", "c"}},  // no comment inside a token
        {"a // b c\r\nd", {"a", "d"}},
        {"a // b\rc\nd", {"a", "c", "d"}},
        {"a\n// last line", {"a"}},  // a last-line comment ends the stream
        {"// one\n  // two\n", {}},
        {",,\t\r\n", {}},
        {"", {}},
    };
    // A new loader per case keeps tokens of one text out of the next.
    for (const case_t& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(TextTokenize, StepsByCharactersOfTheThreadCodePage) {
    code_page_scope_t scope(platform::codepage::shift_jis);
    // 0x95 0x5C is one double-byte character whose trail byte is a
    // backslash: with the backslash as the delimiter it stays whole.
    char text[] = "\x95\x5C\\x\0";
    // The literal ends in an explicit NUL and the implicit one, the two closing NULs the tokenizer
    // needs. The second backslash is the real delimiter and leaves "x" for the next call.
    EXPECT_STREQ(TextTokenize(text, "\\"), "\x95\x5C");
    EXPECT_STREQ(TextTokenize(nullptr, "\\"), "x");
    EXPECT_EQ(TextTokenize(nullptr, "\\"), nullptr);
}

TEST(TextTokenize, NeverReadsPastTheTwoClosingNuls) {
    code_page_scope_t scope(platform::codepage::shift_jis);
    // A lead byte last in the text, plain and after an open quote; the
    // bytes after the two NULs must never come back as a token.
    for (const char* body : {"a \x81", "a \"\x81"}) {
        char text[16] = {};
        // For "a \x81" n is 3: the NULs lie at 3 and 4 and "XY" starts at 5. A two-byte step from
        // the lead byte at 2 jumps over the first NUL and is caught by the second.
        const std::size_t n = std::strlen(body);
        std::memcpy(text, body, n);
        std::memcpy(text + n + 2, "XY", 3);
        EXPECT_STREQ(TextTokenize(text, ", "), "a");
        EXPECT_STREQ(TextTokenize(nullptr, ", "), "\x81");
        EXPECT_EQ(TextTokenize(nullptr, ", "), nullptr) << body;
        EXPECT_EQ(TextTokenize(nullptr, ", "), nullptr) << "the position is cleared at the end";
    }
}

TEST(TextLoader, PushBackHandsTheCurrentTokenBackOnce) {
    struct pusher_t : probe_loader_t {
        bool ParseToken(char* t) override {
            // PushBack comes before any NextToken, so the current token is still "a": the next
            // call returns it again, then "b", then null.
            PushBack();
            tokens.emplace_back(NextToken());
            tokens.emplace_back(NextToken());
            tokens.emplace_back(NextToken() ? "more" : "end");
            return t != nullptr;
        }
    } loader;
    EXPECT_TRUE(loader.parse("a b"));
    EXPECT_EQ(loader.tokens, (list_t{"a", "b", "end"}));
}

TEST(TextLoader, ReportsTheLineOfTheTokenOrTheLastLine) {
    struct case_t {
        const char* text;
        const char* fail_at;
        const char16_t* line;
    } cases[] = {
        {"a\nb\nc d\n", "c", u"CProbe: error: file(*): line(3): bad c"},
        {"a\r\nb\r\nc\r\n", "c", u"CProbe: error: file(*): line(3): bad c"},
        {"a\rb\rc", "c", u"CProbe: error: file(*): line(3): bad c"},
        {"a\n\n\nd", "d", u"CProbe: error: file(*): line(4): bad d"},
        {"a\nb\nc", "end", u"CProbe: error: file(*): line(3): ended"},
        {"a\nb\nc\n", "end", u"CProbe: error: file(*): line(3): ended"},
        {"a\nb\n// c", "end", u"CProbe: error: file(*): line(3): ended"},
    };
    for (const case_t& c : cases) {
        probe_loader_t loader;
        loader.fail_at = c.fail_at;
        EXPECT_FALSE(loader.parse(c.text)) << c.text;
        ASSERT_EQ(loader.lines.size(), 1u) << c.text;
        EXPECT_EQ(loader.lines[0], c.line) << c.text;
    }
}

TEST(TextLoader, CutsALongMessageAndALongLine) {
    probe_loader_t loader;
    const std::string long_token(10000, 'x');
    loader.fail_at = long_token;
    EXPECT_FALSE(loader.parse(long_token));
    const std::u16string head = u"CProbe: error: file(*): line(1): ";
    ASSERT_EQ(loader.lines.size(), 1u);
    // "bad " is part of the message, so it takes four of the bytes kept and the token is cut that
    // much earlier. One ASCII byte becomes one character, which lets the sizes be compared.
    EXPECT_EQ(loader.lines[0].size(), head.size() + CTextLoader::message_capacity - 1) << "the message keeps 4095 bytes";

    // Only a long class name or path can push the line past its buffer.
    struct long_name_t : CTextLoader {
        long_name_t() : CTextLoader(std::string(40000, 'C').c_str()) {}
        std::u16string line;
        int Output(const char16_t* l) override {
            line = l;
            return 1;
        }
        bool ParseToken(char* t) override { return !Report("%s", t); }
    } named;
    // The length leaves out the literal's closing NUL, as the text length passed by parse() does.
    EXPECT_FALSE(named.Parse("tok", 3));
    EXPECT_EQ(named.line.size(), CTextLoader::line_capacity - 1);
}

TEST(TextLoader, LoadsFilesAndLeavesEmptyOnesUnparsed) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "text_loader";
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const std::string& body) {
        // Binary mode keeps the line breaks as written, and the temporary stream is closed at the
        // end of the statement, before any load.
        std::ofstream(folder / name, std::ios::binary) << body;
        return (folder / name).u16string();
    };
    const std::u16string empty = write("empty.txt", ""), comments = write("comments.txt", "// a\n// b\n"),
                         bad = write("bad.txt", "a\nb\n");
    probe_loader_t loader;
    // An empty file fails without reaching ParseToken, while one with only comments reaches it
    // with null and succeeds.
    EXPECT_FALSE(loader.LoadFile(empty.c_str()));
    EXPECT_FALSE(loader.LoadFile((folder / "missing.txt").u16string().c_str()));
    EXPECT_TRUE(loader.lines.empty()) << "no error line for a missing or empty file";
    EXPECT_FALSE(loader.called_with_null);
    EXPECT_TRUE(loader.LoadFile(comments.c_str()));
    EXPECT_TRUE(loader.called_with_null) << "a text of comments only has no first token";
    loader.fail_at = "b";
    EXPECT_FALSE(loader.LoadFile(bad.c_str()));
    ASSERT_EQ(loader.lines.size(), 1u);
    // The path stands where a text parsed from memory shows "*".
    EXPECT_EQ(loader.lines[0], u"CProbe: error: file(" + bad + u"): line(2): bad b");
}
