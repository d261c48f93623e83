/*
 * Tests the settings store that stands in for the Windows registry and keeps its keys in a JSON
 * file. The calls take no store handle, so the fixture's scoped_registry_t supplies the folder
 * they work in, and the tests look at the file there directly. Most tests write through set_value
 * and read back through get_value or the enumeration calls. Others plant a damaged or half-written
 * file first and check what the next read and write make of it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "platform/registry_test_support.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace err = platform::err;

namespace {

const std::u16string main_key = u"Software\\MorwickWorks\\halvorine_1_trial\\main";

// A view, not a copy: the object behind p has to outlive the call it is passed to.
std::span<const std::byte> bytes_of(const void* p, std::size_t n) { return {static_cast<const std::byte*>(p), n}; }

// Opened in binary so that the text compares byte for byte. A file that cannot be opened reads as
// an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RegistryStore : public ::testing::Test {
protected:
    fs::path file() const { return registry_.file(); }
    scoped_registry_t registry_{"registry"};
    // Bound to a member of registry_, so it must stay declared after it; members are initialised
    // in order of declaration.
    const fs::path& dir_ = registry_.dir();
};

// Stores the four bytes of v as they lie in memory, the same form the reading tests copy back out.
err::code_t set_dword(std::u16string_view key, std::u16string_view name, std::uint32_t v) {
    return reg::set_value(key, name, reg::value_type_t::dword, bytes_of(&v, 4));
}

}  // namespace

TEST_F(RegistryStore, ValuesOfEveryKindRoundTripThroughTheFile) {
    const std::uint8_t blob[] = {0x00, 0x01, 0xFE, 0xFF, 0x7F};
    // Five letters and the terminator make six units, 12 bytes. sizeof counts the terminator, so
    // it has to survive the trip through the file.
    const char16_t text[] = u"Grüße";  // with its terminator, as the wide API stores it
    ASSERT_EQ(set_dword(main_key, u"TextSpeed", 12), err::success);
    ASSERT_EQ(reg::set_value(main_key, u"WndColorHSV", reg::value_type_t::binary, bytes_of(blob, sizeof blob)), err::success);
    ASSERT_EQ(reg::set_value(main_key, u"Name", reg::value_type_t::sz, bytes_of(text, sizeof text)), err::success);

    reg::value_t v;
    ASSERT_EQ(reg::get_value(main_key, u"TextSpeed", v), err::success);
    EXPECT_EQ(v.type, reg::value_type_t::dword);
    // Asserted before the copy below, which takes four bytes whatever the size.
    ASSERT_EQ(v.data.size(), 4u);
    std::uint32_t d = 0;
    std::memcpy(&d, v.data.data(), 4);
    EXPECT_EQ(d, 12u);

    // v is used again on purpose: each read has to replace both the type and the data left by the
    // one before.
    ASSERT_EQ(reg::get_value(main_key, u"WndColorHSV", v), err::success);
    EXPECT_EQ(v.type, reg::value_type_t::binary);
    ASSERT_EQ(v.data.size(), sizeof blob);
    EXPECT_EQ(std::memcmp(v.data.data(), blob, sizeof blob), 0);

    ASSERT_EQ(reg::get_value(main_key, u"Name", v), err::success);
    EXPECT_EQ(v.type, reg::value_type_t::sz);
    ASSERT_EQ(v.data.size(), sizeof text);
    EXPECT_EQ(std::memcmp(v.data.data(), text, sizeof text), 0);

    // Readable file: numbers as numbers, binary as hex, strings as text.
    const std::string json = read_text(file());
    EXPECT_NE(json.find("\"dword\": 12"), std::string::npos) << json;
    // Two lower-case digits per byte, leading zeros kept: 00 01 fe ff 7f.
    EXPECT_NE(json.find("\"hex\": \"0001feff7f\""), std::string::npos) << json;
    EXPECT_NE(json.find("Grüße"), std::string::npos) << json;
}

TEST_F(RegistryStore, OddDataUnderAStringOrDwordTypeIsKeptExactly) {
    // Two bytes are too short for a dword, and the four bytes of the next array are the UTF-16
    // text "ab" with no terminator. The store must neither pad the first nor end the second, so
    // the sizes are checked as well as the bytes.
    const std::uint8_t two[] = {0x34, 0x12};
    const std::uint8_t unterminated[] = {'a', 0, 'b', 0};
    ASSERT_EQ(reg::set_value(main_key, u"Short", reg::value_type_t::dword, bytes_of(two, 2)), err::success);
    ASSERT_EQ(reg::set_value(main_key, u"Raw", reg::value_type_t::sz, bytes_of(unterminated, 4)), err::success);
    reg::value_t v;
    ASSERT_EQ(reg::get_value(main_key, u"Short", v), err::success);
    EXPECT_EQ(v.type, reg::value_type_t::dword);
    ASSERT_EQ(v.data.size(), 2u);
    EXPECT_EQ(std::memcmp(v.data.data(), two, 2), 0);
    ASSERT_EQ(reg::get_value(main_key, u"Raw", v), err::success);
    ASSERT_EQ(v.data.size(), 4u);
    EXPECT_EQ(std::memcmp(v.data.data(), unterminated, 4), 0);
}

TEST_F(RegistryStore, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    // The first write fixes the spelling MusicVolume. The second differs in case in both key and
    // value name and ends its key with a backslash, yet has to land on the same value and change
    // only the data.
    ASSERT_EQ(set_dword(u"Software\\MorwickWorks\\halvorine_1_trial\\main", u"MusicVolume", 1), err::success);
    // "Main" is the same key as "main", as in the registry.
    ASSERT_EQ(set_dword(u"software\\morwickworks\\HALVORINE_1_TRIAL\\Main\\", u"musicvolume", 2), err::success);
    const auto values = reg::enum_values(main_key);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"MusicVolume");
    EXPECT_EQ(values[0].type, reg::value_type_t::dword);
    EXPECT_EQ(values[0].size, 4u);
    reg::value_t v;
    ASSERT_EQ(reg::get_value(main_key, u"MUSICVOLUME", v), err::success);
    // The low byte comes first on a little-endian machine, so it alone shows that the second write
    // won.
    EXPECT_EQ(static_cast<int>(v.data[0]), 2);
}

TEST_F(RegistryStore, MissingKeysAndValues) {
    reg::value_t v;
    // These calls must come before the first write, since the check below is that none of them
    // creates the file.
    EXPECT_EQ(reg::get_value(main_key, u"TextSpeed", v), err::file_not_found);  // no file at all
    EXPECT_FALSE(reg::key_exists(main_key));
    EXPECT_EQ(reg::delete_value(main_key, u"TextSpeed"), err::file_not_found);
    EXPECT_FALSE(fs::exists(file())) << "reads and failed deletes create nothing";

    ASSERT_EQ(set_dword(main_key, u"A", 1), err::success);
    EXPECT_TRUE(reg::key_exists(main_key));
    // Writing one value makes the whole chain of keys above it, although none of those holds a
    // value.
    EXPECT_TRUE(reg::key_exists(u"Software\\MorwickWorks")) << "keys above are created";
    EXPECT_EQ(reg::get_value(main_key, u"B", v), err::file_not_found);
    EXPECT_TRUE(reg::value_exists(main_key, u"A"));
    EXPECT_FALSE(reg::value_exists(main_key, u"B"));
    // A missing key and a missing value under an existing key give the same error.
    EXPECT_EQ(reg::get_value(u"Software\\MorwickWorks\\halvorine_1_trial\\voice", u"A", v), err::file_not_found);
}

TEST_F(RegistryStore, DeleteAndEnumerate) {
    ASSERT_EQ(set_dword(main_key, u"A", 1), err::success);
    ASSERT_EQ(set_dword(main_key, u"B", 2), err::success);
    ASSERT_EQ(set_dword(u"Software\\MorwickWorks\\halvorine_1_trial\\voice", u"male", 1), err::success);
    ASSERT_EQ(set_dword(u"Software\\MorwickWorks\\halvorine_1_trial\\custom", u"KeyCustom", 0), err::success);

    // Deleted by its lower-case name, since deletes ignore case as reads do.
    EXPECT_EQ(reg::delete_value(main_key, u"a"), err::success);
    EXPECT_FALSE(reg::value_exists(main_key, u"A"));
    const auto values = reg::enum_values(main_key);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"B");
    EXPECT_TRUE(reg::key_exists(main_key)) << "an emptied key stays";

    const auto keys = reg::enum_subkeys(u"Software\\MorwickWorks\\halvorine_1_trial");
    // Subkeys come in the order they were first written, not sorted: custom was added last and
    // stays last.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"main", u"voice", u"custom"}));
    // Only direct children are listed, so the deeper keys do not appear.
    EXPECT_EQ(reg::enum_subkeys(u"Software"), std::vector<std::u16string>{u"MorwickWorks"});
    // Enumerating a key that does not exist gives an empty list and not an error.
    EXPECT_TRUE(reg::enum_values(u"Software\\Nobody").empty());
}

TEST_F(RegistryStore, AnInterruptedWriteLeavesTheOldFileReadable) {
    ASSERT_EQ(set_dword(main_key, u"TextSpeed", 5), err::success);
    const std::string before = read_text(file());

    // A crash in the middle of a write leaves a half-written temporary file
    // beside the settings file; the settings file itself is untouched.
    {
        // Plays the part of a write cut short: the name is the settings file's with a
        // random-looking suffix, and the content is the first half of a real file, so reading it
        // by mistake would fail.
        std::ofstream half(dir_ / "settings.json.Ab12Cd", std::ios::binary);
        half << before.substr(0, before.size() / 2);
    }
    EXPECT_EQ(read_text(file()), before);
    reg::value_t v;
    ASSERT_EQ(reg::get_value(main_key, u"TextSpeed", v), err::success);
    EXPECT_EQ(static_cast<int>(v.data[0]), 5);

    // The next write goes through its own temporary file and replaces the old one whole.
    ASSERT_EQ(set_dword(main_key, u"TextSpeed", 6), err::success);
    ASSERT_EQ(reg::get_value(main_key, u"TextSpeed", v), err::success);
    EXPECT_EQ(static_cast<int>(v.data[0]), 6);
    // The planted leftover may stay, as may the lock file. Another name would mean that the second
    // write left its own temporary file behind.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "settings.json" || name == "settings.json.lock" || name == "settings.json.Ab12Cd") << name;
    }
}

TEST_F(RegistryStore, AnUnreadableFileReadsAsEmptyAndIsKeptAsideOnTheNextWrite) {
    fs::create_directories(dir_);
    { std::ofstream(file()) << "{\"keys\": {\"Software\": "; }
    reg::value_t v;
    // Broken JSON counts as no settings at all, so the caller sees the usual error for a missing
    // value.
    EXPECT_EQ(reg::get_value(main_key, u"TextSpeed", v), err::file_not_found);
    ASSERT_EQ(set_dword(main_key, u"TextSpeed", 3), err::success);
    ASSERT_EQ(reg::get_value(main_key, u"TextSpeed", v), err::success);
    // += appends to the whole name and gives settings.json.corrupt; replace_extension would drop
    // the .json.
    fs::path kept = file();
    kept += ".corrupt";
    // The damaged text must be kept byte for byte, so what it held can still be recovered by hand.
    EXPECT_EQ(read_text(kept), "{\"keys\": {\"Software\": ");
}

TEST_F(RegistryStore, MalformedEntriesAreSkippedOthersKept) {
    fs::create_directories(dir_);
    {
        // In a raw string the doubled backslashes reach the file as they are, and JSON reads each
        // pair as one. Of the bad entries, "0g" has a character that is not a hex digit,
        // 4294967296 is one more than 32 bits hold, and the last has no type.
        std::ofstream(file()) << R"({"keys": {"Software\\MorwickWorks\\halvorine_1_trial\\main": {
            "Good": {"type": "REG_DWORD", "dword": 7},
            "BadHex": {"type": "REG_BINARY", "hex": "0g"},
            "TooBig": {"type": "REG_DWORD", "dword": 4294967296},
            "NoType": {"dword": 1}}}})";
    }
    // One bad entry must not cost its neighbours: the key is still read and Good is the only value
    // left in it.
    const auto values = reg::enum_values(main_key);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"Good");
}

TEST_F(RegistryStore, TheSettingsFileIsPrivateToItsUser) {
    ASSERT_EQ(set_dword(main_key, u"A", 1), err::success);
    const auto perms = fs::status(file()).permissions();
    // Only the group and other bits are tested, and the owner's are left open. A mode of 0600
    // passes, while 0644 fails on its read bits.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}
