/*
 * Tests how LocalizeInfoEx picks one language's settings from the CBOR packs in a program folder,
 * and what it falls back to when that fails. The LanguagePacks fixture gives a test its own
 * folder; the test writes packs, sets the stored and the default language in env_, and only then
 * calls load(), which builds a new object from what is on disk at that moment. Results are
 * compared field by field, together with the warnings and errors lists. Two plain tests at the end
 * cover the mapping of POSIX locale names to language ids and the object shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "files/language.h"

namespace {

using namespace INTERNATIONAL;
using nlohmann::json;

// Reduces a font role to its face names, in order, so that weight and scale stay out of a
// comparison.
std::vector<std::string> faces(const std::vector<FontCandidate>& role) {
    std::vector<std::string> out;
    for (const FontCandidate& c : role) out.push_back(c.face);
    return out;
}

using strings = std::vector<std::string>;

// The complete built-in fallback, checked after a failed load so that no value of a half-read pack
// goes unnoticed. Floats are compared exactly, which is why the expected side repeats the
// arithmetic, 15.0f * 0.01f: that product need not equal 0.15f bit for bit.
void expect_english(const LocalizeInfoEx& info) {
    EXPECT_EQ(info.caption, u"English");
    EXPECT_EQ(info.tag, "en-US");
    EXPECT_EQ(info.overlay_folder, u"lang_en-US");
    EXPECT_EQ(info.codepage, 1252);
    EXPECT_EQ(info.langid, 1033);
    EXPECT_EQ(info.lcid, 1033u);
    EXPECT_EQ(info.wrap, (std::array<bool, 2>{true, true}));
    EXPECT_TRUE(info.worddivider);
    EXPECT_FALSE(info.halfwidth);
    EXPECT_EQ(info.density, 50u);
    EXPECT_EQ(info.space, 1.0f / 6.0f);
    EXPECT_EQ(info.menu_y, 15.0f * 0.01f);
    EXPECT_EQ(info.locale_name, "ENU_USA.65001");
    EXPECT_EQ(info.locale_name_utf8, "ENU_USA.UTF8");
    EXPECT_FALSE(info.monomessage);
    EXPECT_FALSE(info.monointerfacem);
    EXPECT_TRUE(info.condensedinterfacep);
    EXPECT_EQ(info.charset, 0);
    EXPECT_EQ(info.consolesize, 8.5f);
    EXPECT_EQ(faces(info.GetCondensedFonts()), strings{"Segoe UI"});
    EXPECT_EQ(faces(info.GetDialogBoxFonts()), strings{"Segoe UI"});
    EXPECT_EQ(faces(info.GetProportionalFonts()), strings{"Verdana"});
    EXPECT_EQ(faces(info.GetTraditionalFonts()), strings{"Georgia"});
    EXPECT_EQ(faces(info.GetMonospaceFonts()), strings{"Lucida Console"});
    EXPECT_EQ(faces(info.GetConsoleFonts()), strings{"Lucida Console"});
    // These two roles have no default face and stay empty instead of borrowing from the monospace
    // role.
    EXPECT_TRUE(info.GetMonospaceNoAntialiasFonts().empty());
    EXPECT_TRUE(info.GetMonostepFonts().empty());
    EXPECT_EQ(info.proportional[0], (FontCandidate{"Verdana", 400, 1.0f}));
}

// A program folder of its own with packs, language folders and archives.
class LanguagePacks : public ::testing::Test {
protected:
    // The process id and the test's name make the folder unique, so test programs running side by
    // side do not see each other's packs.
    void SetUp() override {
        env_.program_folder = std::filesystem::temp_directory_path() /
                              ("language_test_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(env_.program_folder);
        env_.user_default_langid = 1033;
    }
    void TearDown() override { std::filesystem::remove_all(env_.program_folder); }

    // Encodes root as CBOR and writes it under name. The stream is a temporary, closed at the end
    // of the statement, so a load() that follows reads the complete file.
    void pack(const std::string& name, const json& root) {
        const std::vector<std::uint8_t> bytes = json::to_cbor(root);
        std::ofstream(env_.program_folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Replaces lang_main.bin, so a second call in one test swaps the settings instead of adding a
    // pack beside them. The tests that loop over a table depend on this.
    void settings(const json& s) { pack("lang_main.bin", json{{"settings", s}}); }
    // Writes the bytes as they stand, for content that pack() cannot produce, such as broken CBOR,
    // and for files that matter only by name.
    void raw(const std::string& name, const std::string& bytes) {
        std::ofstream(env_.program_folder / name, std::ios::binary) << bytes;
    }
    // Makes the folder whose presence is one way for a language to count as installed; the other
    // is a .pak file with the tag in its name.
    void language_folder(const std::string& tag) { std::filesystem::create_directory(env_.program_folder / ("lang_" + tag)); }
    LocalizeInfoEx load() const { return LocalizeInfoEx(env_); }

    // Input of load(), which reads it anew at each call, so a test may change it between two
    // loads.
    language_environment_t env_;
};

TEST_F(LanguagePacks, NoPackGivesOneErrorAndTheEnglishFallback) {
    raw("readme.txt", "x");
    std::filesystem::create_directory(env_.program_folder / "lang_dir.bin");  // folders do not count
    const LocalizeInfoEx info = load();
    EXPECT_EQ(info.errors, strings{"lang_*.bin:The system cannot find the file specified."});
    EXPECT_TRUE(info.warnings.empty());
    EXPECT_TRUE(info.languages.empty());
    expect_english(info);

    // The path now names a folder that was not created, and the message changes from a missing
    // file to a missing path.
    env_.program_folder /= "missing";
    EXPECT_EQ(load().errors, strings{"lang_*.bin:The system cannot find the path specified."});
}

TEST_F(LanguagePacks, UnusablePacksWarnAndBecomeErrorsWhenNothingRemains) {
    // Three ways to be unusable: no settings key, settings that are an array, and text JSON where
    // CBOR is expected. The capitals of LANG_B.BIN show that the file pattern ignores case while
    // the message keeps the name as written.
    pack("lang_a.bin", json{{"texts", 1}});
    pack("LANG_B.BIN", json{{"settings", json::array()}});
    raw("lang_c.bin", "{}");
    const LocalizeInfoEx info = load();
    EXPECT_TRUE(info.warnings.empty());
    ASSERT_EQ(info.errors.size(), 3u);
    // The order in which a folder lists its files is not fixed, so the messages are joined and
    // searched. The parse error is matched by its start only, as the rest is the JSON library's
    // wording.
    std::string all;
    for (const std::string& e : info.errors) all += e + "\n";
    EXPECT_NE(all.find("lang_a.bin:Language settings not found.\n"), std::string::npos) << all;
    EXPECT_NE(all.find("LANG_B.BIN:Language setting is not object.\n"), std::string::npos) << all;
    EXPECT_NE(all.find("lang_c.bin:[json.exception.parse_error"), std::string::npos) << all;
    expect_english(info);
}

// A pack of 100 KB of nested arrays is refused like any pack that does not
// decode, not followed down until the stack runs out.
TEST_F(LanguagePacks, ADeeplyNestedPackIsRefusedAndTheOthersStillCount) {
    // In CBOR 0x81 opens an array of one element, so each byte adds a level, 102400 in all, and
    // 0xF6 is the null in the innermost one. The data is well formed, so nothing but the depth can
    // be the ground for refusing it.
    raw("lang_deep.bin", std::string(100 * 1024, '\x81') + "\xF6");
    const std::string refused = "lang_deep.bin:The document's arrays and maps nest deeper than 1024 levels.";
    const LocalizeInfoEx alone = load();
    EXPECT_EQ(alone.errors, strings{refused});
    expect_english(alone);

    // Beside a usable pack the same message moves from the errors to the warnings.
    pack("lang_ja.bin", json{{"settings", {{"1041", {{"caption", "Japanese"}, {"langid", 1041}, {"tag", "ja-JP"}}}}}});
    env_.user_default_langid = 1041;
    const LocalizeInfoEx beside = load();
    EXPECT_TRUE(beside.errors.empty());
    EXPECT_EQ(beside.warnings, strings{refused});
    EXPECT_EQ(beside.caption, u"Japanese");
}

TEST_F(LanguagePacks, RepeatedKeysKeepTheFirstPacksValue) {
    pack("lang_one.bin", json{{"settings", {{"1041", {{"caption", "One"}}}, {"1033", {{"caption", "Eng"}}}}}});
    pack("lang_two.bin", json{{"settings", {{"1041", {{"caption", "Two"}}}}}});
    pack("lang_bad.bin", json{{"nothing", 0}});
    // Which pack counts as first depends on the order in which they are found, so the test asks
    // for that order and derives the expected caption from it. The unusable pack is in the list
    // too, hence three.
    const std::vector<PackSettings> order = FindLanguagePacks(env_.program_folder);
    ASSERT_EQ(order.size(), 3u);
    std::u16string first, second;
    for (const PackSettings& p : order) {
        if (p.file_name == u"lang_bad.bin") continue;
        (first.empty() ? first : second) = p.file_name;
    }
    env_.stored_language = 1041;
    const LocalizeInfoEx info = load();
    EXPECT_TRUE(info.errors.empty());
    EXPECT_EQ(info.caption, first == u"lang_one.bin" ? u"One" : u"Two");
    // Copying unit by unit is a correct conversion here because the names are plain ASCII.
    const std::string later(second.begin(), second.end());
    EXPECT_EQ(std::count(info.warnings.begin(), info.warnings.end(), later + ":Language IDs must be unique."), 1);
    EXPECT_EQ(std::count(info.warnings.begin(), info.warnings.end(), "lang_bad.bin:Language settings not found."), 1);
    // One warning for the second 1041 and one for the bad pack; 1033 occurs once and causes none.
    EXPECT_EQ(info.warnings.size(), 2u);
}

// Candidates are tried in this order: the stored language, the user's default, 1033, 1041, then
// the first key there is. The chosen entry may name another key, as text or as a number, and that
// reference is followed a single time.
TEST_F(LanguagePacks, ChoiceFollowsTheStoredLanguageThroughOneAlias) {
    const json ja = {{"caption", "Japanese"}, {"langid", 1041}, {"tag", "ja-JP"}, {"codepage", 932}};
    const json en = {{"caption", "English (test)"}, {"langid", 1033}, {"tag", "en-US"}};
    const json de = {{"caption", "Deutsch"}, {"langid", 1031}, {"tag", "de-DE"}};
    struct case_t {
        json settings;
        std::optional<std::uint32_t> stored;
        std::uint16_t user_default;
        std::u16string caption;  // empty: the load fails and the fallback applies
    };
    // In the second row 1041 leads to 1033, whose value is again an alias. No second step is
    // taken, so the value is not an object and the load fails although 1031 holds settings. In the
    // eighth row 2052, 1033 and 1041 are all absent, and 1045 sorts before 3082.
    const case_t cases[] = {
        {{{"1041", "1033"}, {"1033", en}}, 1041, 1033, u"English (test)"},  // a text alias
        {{{"1041", 1033}, {"1033", "1031"}, {"1031", de}}, 1041, 1033, u""},  // one alias step only
        {{{"1041", ja}, {"1031", de}}, 0, 1031, u"Deutsch"},                  // 0 is not stored
        {{{"1041", ja}, {"1031", de}}, 70000, 1031, u"Deutsch"},
        {{{"1041", ja}, {"1031", de}}, 1031, 1041, u"Deutsch"},
        {{{"1041", ja}, {"1033", en}}, 2052, 1031, u"English (test)"},       // then 1033
        {{{"1041", ja}, {"1031", de}}, std::nullopt, 2052, u"Japanese"},    // then 1041
        {{{"3082", de}, {"1045", ja}}, std::nullopt, 2052, u"Japanese"},    // then the first key in key order
        {{{"1041", "9999"}, {"1033", en}}, 1041, 1033, u"English (test)"},  // an alias to nothing is no member
        {{{"1033", json::array()}}, std::nullopt, 1033, u""},
    };
    // Each row replaces the pack and sets both language inputs, so nothing carries over from the
    // row before.
    for (const case_t& c : cases) {
        settings(c.settings);
        env_.stored_language = c.stored;
        env_.user_default_langid = c.user_default;
        const LocalizeInfoEx info = load();
        if (c.caption.empty()) {
            EXPECT_EQ(info.errors, strings{"Localaize data is not object."}) << c.settings.dump();
            expect_english(info);
        } else {
            EXPECT_TRUE(info.errors.empty()) << c.settings.dump();
            EXPECT_EQ(info.caption, c.caption) << c.settings.dump();
        }
    }
}

TEST_F(LanguagePacks, InstalledLanguagesAreListedByCaption) {
    language_folder("ja-JP");
    language_folder("de-DE");
    raw("GAME_fr-FR.pak", "");
    std::filesystem::create_directory(env_.program_folder / "game_it-IT.pak");  // a folder does not count
    // Of ten entries three are listed: 1041 and 1031 have a folder, 1036 has an archive file. The
    // others each miss one condition: nothing on disk, or only a folder named like an archive; a
    // langid of 65535, or none; an empty tag, or one with a path in it; an alias in place of an
    // object.
    settings({
        {"1041", {{"caption", "\u65E5\u672C\u8A9E"}, {"langid", 1041}, {"tag", "ja-JP"}}},
        {"1031", {{"caption", "Deutsch"}, {"langid", 1031}, {"tag", "de-DE"}}},
        {"1036", {{"caption", "Fran\u00E7ais"}, {"langid", 1036}, {"tag", "fr-FR"}}},
        {"1040", {{"caption", "Italiano"}, {"langid", 1040}, {"tag", "it-IT"}}},
        {"1033", {{"caption", "English"}, {"langid", 1033}, {"tag", "en-US"}}},  // no folder, no archive
        {"1049", {{"caption", "Russian"}, {"langid", 65535}, {"tag", "de-DE"}}},
        {"1042", {{"caption", "Korean"}, {"tag", "de-DE"}}},
        {"1043", {{"caption", "Nederlands"}, {"langid", 1043}, {"tag", ""}}},
        {"1044", {{"caption", "Escape"}, {"langid", 1044}, {"tag", "../lang_de-DE"}}},
        {"2052", "1041"},
    });
    const LocalizeInfoEx info = load();
    // Stops the test on a wrong count, since the indexed checks below would read beyond a shorter
    // list.
    ASSERT_EQ(info.languages.size(), 3u);
    EXPECT_EQ(info.languages[0].caption, u"Deutsch");
    EXPECT_EQ(info.languages[0].langid, 1031);
    EXPECT_EQ(info.languages[0].tag, u"de-DE");
    EXPECT_EQ(info.languages[1].caption, u"Fran\u00E7ais");
    EXPECT_EQ(info.languages[2].caption, u"\u65E5\u672C\u8A9E");

    // A language that is not listed can still be chosen.
    env_.stored_language = 1043;
    // With an empty tag the overlay folder is the bare prefix, with nothing after it.
    const LocalizeInfoEx dutch = load();
    EXPECT_EQ(dutch.caption, u"Nederlands");
    EXPECT_EQ(dutch.tag, "");
    EXPECT_EQ(dutch.overlay_folder, u"lang_");
}

// The values are picked for their conversions: codepage 65536 + 949 keeps its low 16 bits, 949,
// while langid 1042.9, density 80.7 and menu_y 12.9 lose their fractions. What remains of menu_y
// counts in hundredths, 12.0f * 0.01f.
TEST_F(LanguagePacks, SettingsAreReadWithTheirDefaults) {
    settings({{"1033",
               {{"caption", "Test"},
                {"tag", "ko-KR"},
                {"codepage", 65536 + 949},
                {"langid", 1042.9},
                {"wrap", {true, false}},
                {"worddivider", false},
                {"halfwidth", true},
                {"density", 80.7},
                {"space", 0.25},
                {"menu_y", 12.9},
                {"clocale", "KOR_KOR"},
                {"font",
                 {{"monomessage", true},
                  {"charset", 129},
                  {"consolesize", 10},
                  {"proportional", {"Gulim", {{"face", "Batang"}, {"weight", 700}, {"scale", 1.5}}, {{"weight", 700}}, 5}},
                  {"monospace_wo_anti", {"GulimChe"}}}}}}});
    const LocalizeInfoEx info = load();
    ASSERT_TRUE(info.errors.empty()) << info.errors[0];
    EXPECT_EQ(info.caption, u"Test");
    EXPECT_EQ(info.tag, "ko-KR");
    EXPECT_EQ(info.overlay_folder, u"lang_ko-KR");
    EXPECT_EQ(info.codepage, 949);
    EXPECT_EQ(info.langid, 1042);
    EXPECT_EQ(info.lcid, 1042u);
    EXPECT_EQ(info.wrap, (std::array<bool, 2>{true, false}));
    EXPECT_FALSE(info.worddivider);
    EXPECT_TRUE(info.halfwidth);
    EXPECT_EQ(info.density, 80u);
    EXPECT_EQ(info.space, 0.25f);
    EXPECT_EQ(info.menu_y, 12.0f * 0.01f);
    EXPECT_EQ(info.locale_name, "KOR_KOR.65001");
    EXPECT_EQ(info.locale_name_utf8, "KOR_KOR.UTF8");
    EXPECT_TRUE(info.monomessage);
    EXPECT_EQ(info.charset, 129);
    EXPECT_EQ(info.consolesize, 10.0f);
    // No Latin faces for another charset; the roles copy each other.
    EXPECT_EQ(info.proportional, (std::vector<FontCandidate>{{"Gulim", 400, 1.0f}, {"Batang", 700, 1.5f}}));
    // The copies are whole, weights and scales included. Of the four proportional entries in the
    // pack, the object without a face and the number 5 are dropped, and the plain string Gulim
    // gets weight 400 and scale 1.
    EXPECT_EQ(info.condensed, info.proportional);
    EXPECT_EQ(info.traditional, info.proportional);
    EXPECT_EQ(info.dialogbox, info.proportional);
    // The monospace role does not borrow from monospace_wo_anti, but the console role does.
    EXPECT_TRUE(info.monospace.empty());
    EXPECT_EQ(faces(info.console), strings{"GulimChe"});
    EXPECT_TRUE(info.monostep.empty());
}

TEST_F(LanguagePacks, WrapMenuOffsetAndLocaleCases) {
    struct case_t {
        json wrap;
        std::array<bool, 2> want;
    };
    // One bool sets both elements. An array counts only when it holds two bools, and is otherwise
    // dropped as a whole: false and 1 give true and true, not false and true.
    const case_t wraps[] = {
        {false, {false, false}}, {json::array({true, false}), {true, false}}, {json::array({true}), {true, true}},
        {json::array({false, 1}), {true, true}}, {"no", {true, true}},
    };
    for (const case_t& c : wraps) {
        settings({{"1033", {{"wrap", c.wrap}, {"menu_y", 20}}}});
        const LocalizeInfoEx info = load();
        EXPECT_EQ(info.wrap, c.want) << c.wrap.dump();
        EXPECT_EQ(info.menu_y, 20.0f * 0.01f);
    }
    // A name of 254 characters is refused and the default comes back, while 253 still pass; with
    // the six characters of .65001 the longest result has 259.
    settings({{"1033", {{"clocale", std::string(254, 'X')}}}});
    EXPECT_EQ(load().locale_name, "ENU_USA.65001");
    settings({{"1033", {{"clocale", std::string(253, 'X')}}}});
    EXPECT_EQ(load().locale_name, std::string(253, 'X') + ".65001");
}

// No charset is given, and dialogbox and proportional get their Latin defaults although condensed
// is set; with charset 129 above, the missing roles copied the given one. The console role prefers
// the given monospace face to its own default.
TEST_F(LanguagePacks, CharsetZeroCompletesMissingRoles) {
    settings({{"1033", {{"font", {{"condensed", {"Arial"}}, {"monospace", {"Courier"}}}}}}});
    const LocalizeInfoEx info = load();
    EXPECT_EQ(faces(info.condensed), strings{"Arial"});
    EXPECT_EQ(faces(info.dialogbox), strings{"Segoe UI"});
    EXPECT_EQ(faces(info.proportional), strings{"Verdana"});
    EXPECT_EQ(faces(info.console), strings{"Courier"});
}

// The territory counts where it is known: de_AT gives 3079, plain de 1031. Encoding and modifier
// suffixes make no difference, and C, POSIX, an empty string or an unknown language give 1033.
TEST(Language, PosixLocalesToLanguageIds) {
    struct case_t {
        const char* locale;
        std::uint16_t langid;
    };
    const case_t cases[] = {
        {"ja_JP.UTF-8", 1041}, {"en_GB.UTF-8", 2057}, {"de_AT@euro", 3079}, {"de", 1031},   {"zh_TW.Big5", 1028},
        {"pt_PT", 2070},       {"fr_LU", 1036},        {"C", 1033},         {"POSIX", 1033}, {"", 1033},
        {"xx_YY", 1033},
    };
    for (const case_t& c : cases) EXPECT_EQ(LangIdOfPosixLocale(c.locale), c.langid) << c.locale;
}

// The second call runs in another thread to catch an object kept per thread. The join comes before
// the comparison, so the pointer has been written by then.
TEST(Language, OneObjectForTheProcess) {
    const LocalizeInfoEx* here = &GetLocalizeInfo();
    const LocalizeInfoEx* there = nullptr;
    std::thread([&] { there = &GetLocalizeInfo(); }).join();
    EXPECT_EQ(here, there);
    EXPECT_FALSE(here->caption.empty());
}

}  // namespace
