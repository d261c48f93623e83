/*
 * Checks the tolerant reading of JSON members, the texts made from failures, and the loading of
 * whole files and CBOR documents. Lookups by key answer with an optional, a pointer or a default,
 * so a missing or mistyped member is an ordinary outcome. The file functions return a variant
 * instead, with the result at index 0 and the error text at index 1. The member tests share one
 * constant document, while the file tests use a fixture that gives each of them a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "files/json_access.h"
#include "platform/codepage.h"

namespace {

namespace hr = platform::hr;
using nlohmann::json;

// Parsed on the first call and then shared as const. Index it with existing keys, because
// operator[] on a const document cannot insert a missing one.
const json& sample() {
    static const json doc = json::parse(R"({
        "u": 70000, "f": 12.9, "s": "12", "neg": -3.7, "t": true, "one": 1,
        "arr": [true], "obj": {"k": 1}, "wide": 4294967301, "text": "h\u00e9llo \u3042"
    })");
    return doc;
}

TEST(JsonAccess, NumbersKeepTheirLowBitsAndFloatsTruncate) {
    const json& d = sample();
    // 70000 is 65536 + 4464, and its low byte is 0x70. Floats are truncated toward zero before the
    // bits are cut, so -3.7 becomes -3 and then 0xFFFD.
    EXPECT_EQ(JsonGetUInt16(d, "u"), std::optional<std::uint16_t>(4464));
    EXPECT_EQ(JsonGetUInt16(d, "f"), std::optional<std::uint16_t>(12));
    EXPECT_EQ(JsonGetUInt16(d, "neg"), std::optional<std::uint16_t>(0xFFFD));
    EXPECT_EQ(JsonGetUInt8(d, "u"), std::optional<std::uint8_t>(0x70));
    // 4294967301 is 2^32 + 5, so its low 32 bits are 5.
    EXPECT_EQ(JsonGetUIntOr(d, "wide", 9), 5u);
    EXPECT_EQ(JsonGetUIntOr(d, "neg", 9), 0xFFFFFFFDu);
    EXPECT_EQ(JsonGetIntOr(d, "neg", 15), -3);
    EXPECT_EQ(JsonGetIntOr(d, "u", 15), 70000);
    EXPECT_FLOAT_EQ(JsonGetFloat(d, "f").value(), 12.9f);
    EXPECT_FLOAT_EQ(JsonGetFloatOr(d, "one", 2.5f), 1.0f);
}

TEST(JsonAccess, MissingOrMistypedMembersGiveNothingOrTheDefault) {
    const json& d = sample();
    // The string "12" and the boolean are not converted to numbers; they are handled like the
    // missing key.
    for (const char* key : {"s", "t", "missing", "obj", "arr"}) {
        EXPECT_FALSE(JsonGetUInt16(d, key)) << key;
        EXPECT_FALSE(JsonGetFloat(d, key)) << key;
        EXPECT_EQ(JsonGetIntOr(d, key, 15), 15) << key;
        EXPECT_EQ(JsonGetUIntOr(d, key, 7), 7u) << key;
        EXPECT_EQ(JsonGetFloatOr(d, key, 0.5f), 0.5f) << key;
    }
    // The reverse holds as well: the number 1 is not taken for a boolean.
    EXPECT_FALSE(JsonGetBool(d, "one"));
    EXPECT_EQ(JsonGetBool(d, "t"), std::optional<bool>(true));
    EXPECT_FALSE(JsonGetBoolOr(d, "one", false));
    EXPECT_FALSE(JsonGetWString(d, "one"));
    EXPECT_FALSE(JsonGetUtf8String(d, "arr"));
    EXPECT_FALSE(JsonGetAnsiString(d, "missing"));
    // Not an object at all, and a null key.
    EXPECT_EQ(JsonFind(d["arr"], "k"), nullptr);
    EXPECT_EQ(JsonFind(d, nullptr), nullptr);
    EXPECT_EQ(JsonGetIntOr(json(5), "k", 3), 3);
}

TEST(JsonAccess, ObjectsAndArraysFallBackToSharedEmptyValues) {
    const json& d = sample();
    // Comparing addresses shows that the lookup hands out the member itself and not a copy.
    EXPECT_EQ(JsonFindObject(d, "obj"), &d["obj"]);
    EXPECT_EQ(JsonFindObject(d, "arr"), nullptr);
    EXPECT_EQ(JsonFindArray(d, "arr"), &d["arr"]);
    const json& not_object = JsonObjectOrEmpty(d, "arr");
    EXPECT_EQ(&not_object, &JsonEmptyObject());
    // The lookup in the shared empty object finds nothing and gives the default 0, so a caller can
    // go on reading without a check in between.
    EXPECT_FALSE(JsonGetIntOr(not_object, "k", 0));
    EXPECT_EQ(&JsonArrayOrEmpty(d, "obj"), &JsonEmptyArray());
    EXPECT_TRUE(JsonNullValue().is_null());
    EXPECT_EQ(JsonArrayGetBool(d["arr"], 0), std::optional<bool>(true));
    // Index 1 is past the end of the one-element array, and obj is not an array; both give no
    // value.
    EXPECT_FALSE(JsonArrayGetBool(d["arr"], 1));
    EXPECT_FALSE(JsonArrayGetBool(d["obj"], 0));
}

TEST(JsonAccess, StringsInEachEncoding) {
    const json& d = sample();
    EXPECT_EQ(JsonGetWString(d, "text"), std::optional<std::u16string>(u"h\u00e9llo \u3042"));
    EXPECT_EQ(JsonGetUtf8String(d, "text"), std::optional<std::string>("h\xC3\xA9llo \xE3\x81\x82"));
    // The ANSI conversion follows the thread's code page, so a known one is set and the old one
    // put back afterwards. Windows-1252 has U+00E9 as byte E9 but lacks U+3042, which turns into a
    // question mark.
    const auto before = platform::codepage::thread_ansi();
    platform::codepage::set_thread_ansi(platform::codepage::windows_1252);
    EXPECT_EQ(JsonGetAnsiString(d, "text"), std::optional<std::string>("h\xE9llo ?"));
    platform::codepage::set_thread_ansi(before);
    EXPECT_EQ(JsonDefaultWString(nullptr), u"");
    EXPECT_EQ(JsonDefaultString("x"), "x");
}

TEST(JsonAccess, Utf8ToWideUsesTheWorkBuffer) {
    // Building a std::u16string makes this a comparison of characters and not of pointers.
    EXPECT_EQ(std::u16string(TRANS_CODE::Utf8ToWide(nullptr)), u"");
    EXPECT_EQ(std::u16string(TRANS_CODE::Utf8ToWide("a\xE3\x81\x82")), u"a\u3042");
}

TEST(JsonAccess, ErrorTextOfEachKindOfFailure) {
    const std::string fail = FormatHResultMessage(hr::e_fail);
    const std::string not_found = "The system cannot find the file specified.";
    struct case_t {
        std::exception_ptr failure;
        std::string want;
    };
    // make_exception_ptr takes its argument by value, so the string literal is stored as a const
    // char*. Zero codes, a result_t that is no failure, a null text, a double and a null
    // exception_ptr share the fallback text.
    const case_t cases[] = {
        {std::make_exception_ptr(std::runtime_error("broken")), "broken"},
        {std::make_exception_ptr(std::errc::no_such_file_or_directory), not_found},
        {std::make_exception_ptr(std::errc::not_enough_memory), FormatHResultMessage(hr::e_outofmemory)},
        {std::make_exception_ptr(std::errc::invalid_argument), "The parameter is incorrect."},
        {std::make_exception_ptr(std::errc{}), fail},
        {std::make_exception_ptr(hr::e_accessdenied), "Access is denied."},
        {std::make_exception_ptr(hr::result_t{5}), fail},
        {std::make_exception_ptr(platform::err::code_t{2}), not_found},
        {std::make_exception_ptr(platform::err::code_t{0}), fail},
        {std::make_exception_ptr("File size is too large."), "File size is too large."},
        {std::make_exception_ptr(static_cast<const char*>(nullptr)), fail},
        {std::make_exception_ptr(1.5), fail},
        {nullptr, fail},
    };
    for (const case_t& c : cases) EXPECT_EQ(ErrorTextFromException(c.failure), c.want);
    // Pins down the fallback text itself, which the cases above compare with the result of another
    // call.
    EXPECT_EQ(fail, "Unspecified error");
    // 0x80070002 wraps system error 2 and so has the same text. The two codes below have no
    // message and are told apart by the top bit.
    EXPECT_EQ(FormatHResultMessage(static_cast<hr::result_t>(0x80070002u)), not_found);
    EXPECT_EQ(FormatHResultMessage(static_cast<hr::result_t>(0x8123ABCDu)), "Error");
    EXPECT_EQ(FormatHResultMessage(0x12345), "Success");
}

class JsonFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("json_access_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::u16string write(const std::string& name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before its path is returned for reading.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return (folder_ / name).u16string();
    }
    static std::string text_of(const JsonDocumentResult& r) {
        return r.index() == 1 ? std::get<1>(r) : std::string("(a document)");
    }

    std::filesystem::path folder_;
};

TEST_F(JsonFiles, ReadsWholeFilesAndNamesTheirFailures) {
    // The explicit length keeps the zero byte and the two letters after it.
    const std::string bytes("ab\0cd", 5);
    write("Data.BIN", bytes);
    const ReadFileResult r = ReadWholeFile((folder_ / "data.bin").u16string().c_str());  // the case folds
    // The streamed text is evaluated when the check fails, which is when index 1 is the one
    // present.
    ASSERT_EQ(r.index(), 0u) << std::get<1>(r);
    const FileBytes& got = std::get<0>(r);
    ASSERT_EQ(got.size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data.get()), got.size), bytes);

    // A missing file and a missing folder give different texts, and reading a folder as a file
    // counts as denied access.
    EXPECT_EQ(std::get<1>(ReadWholeFile((folder_ / "none.bin").u16string().c_str())),
              "The system cannot find the file specified.");
    EXPECT_EQ(std::get<1>(ReadWholeFile((folder_ / "no" / "x.bin").u16string().c_str())),
              "The system cannot find the path specified.");
    EXPECT_EQ(std::get<1>(ReadWholeFile(folder_.u16string().c_str())), "Access is denied.");
    EXPECT_EQ(std::get<1>(ReadWholeFile(nullptr)), "The parameter is incorrect.");
    EXPECT_EQ(std::get<1>(ReadWholeFile(u"")), "The parameter is incorrect.");

    // An empty file is a success with size 0, not an error.
    const ReadFileResult empty = ReadWholeFile(write("empty.bin", "").c_str());
    ASSERT_EQ(empty.index(), 0u);
    EXPECT_EQ(std::get<0>(empty).size, 0u);
}

TEST_F(JsonFiles, DecodesExactlyOneCborItem) {
    const std::vector<std::uint8_t> cbor = json::to_cbor(json{{"settings", {{"1033", {{"tag", "en-US"}}}}}});
    const std::string item(cbor.begin(), cbor.end());
    const JsonDocumentResult ok = LoadJsonDocument(write("ok.bin", item).c_str());
    ASSERT_EQ(ok.index(), 0u) << std::get<1>(ok);
    EXPECT_EQ(std::get<0>(ok)["settings"]["1033"]["tag"], "en-US");

    struct case_t {
        const char* name;
        std::string bytes;
        const char* want;  // a part of the decoder's text
    };
    // The decoder wants one item and then the end of the input, so an x after a good item is
    // refused. The tag byte C1 is refused although a complete item follows it.
    const case_t cases[] = {
        {"json_text.bin", "{}", "unexpected end of input"},  // 0x7B: a text string whose length is missing
        {"trailing.bin", item + "x", "expected end of input"},
        {"empty.bin", "", "unexpected end of input"},
        {"tagged.bin", "\xC1\x01", "invalid byte"},
    };
    for (const case_t& c : cases) {
        const std::string text = text_of(LoadJsonDocument(write(c.name, c.bytes).c_str()));
        EXPECT_NE(text.find("parse_error"), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(c.want), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_EQ(text_of(LoadJsonDocument((folder_ / "none.bin").u16string().c_str())),
              "The system cannot find the file specified.");
}

// The decoder recurses once per level: nesting is held to the value
// documents' bound, so a deep file is refused instead of ending the program.
TEST_F(JsonFiles, RefusesDocumentsNestedDeeperThanTheValueDocumentsBound) {
    // 0x81 opens an array of one element, and 0xF6, a null, is the innermost value. The bytes are
    // well formed at any depth, so a refusal can come from the depth alone.
    const auto arrays = [](std::size_t depth) { return std::string(depth, '\x81') + "\xF6"; };
    const auto maps = [](std::size_t depth) {
        std::string bytes;
        // Adds a map of one pair whose key is the text k. The escape for 0x61 ends before k
        // because k is no hex digit.
        for (std::size_t i = 0; i < depth; ++i) bytes += "\xA1\x61k";
        return bytes + "\xF6";
    };
    // 0x9F opens an array of unstated length, so each level needs its own closing 0xFF after the
    // null.
    const auto open_ended = [](std::size_t depth) { return std::string(depth, '\x9F') + "\xF6" + std::string(depth, '\xFF'); };
    const std::string refused = "The document's arrays and maps nest deeper than 1024 levels.";
    struct case_t {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // For the three ways of nesting, 1024 levels are the last accepted and 1025 the first refused.
    // The final case has 102400 levels.
    const case_t cases[] = {
        {"arrays_1024.bin", arrays(1024), true},
        {"maps_1024.bin", maps(1024), true},
        {"open_1024.bin", open_ended(1024), true},
        {"arrays_1025.bin", arrays(1025), false},
        {"maps_1025.bin", maps(1025), false},
        {"open_1025.bin", open_ended(1025), false},
        {"arrays_100k.bin", arrays(100 * 1024), false},
    };
    for (const case_t& c : cases) {
        const JsonDocumentResult r = LoadJsonDocument(write(c.name, c.bytes).c_str());
        EXPECT_EQ(text_of(r), c.accepted ? "(a document)" : refused) << c.name;
    }
}

}  // namespace
