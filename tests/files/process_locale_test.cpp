/*
 * Checks how the process locale is picked by name. A pack's locale name and a language tag become
 * a short list of candidates, and the first usable one gives the locale, with a default behind
 * them. The tests read the outcome from the name handed back and from captured log lines, because
 * a malformed name is reported while a well-formed but unknown one is passed over in silence.
 */
#include "files/process_locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_lines.h"

using namespace INTERNATIONAL;

TEST(ProcessLocale, CandidatesAreThePackNameThenThePosixFormOfTheTag) {
    EXPECT_EQ(LocaleCandidates("ENU_USA.65001", "en-US"), (std::vector<std::string>{"ENU_USA.65001", "en_US.UTF-8"}));
    // An empty pack name or an empty tag adds no candidate, so the list holds one entry here and
    // below.
    EXPECT_EQ(LocaleCandidates("", "ja-JP"), (std::vector<std::string>{"ja_JP.UTF-8"}));
    EXPECT_EQ(LocaleCandidates("C.UTF-8", ""), (std::vector<std::string>{"C.UTF-8"}));
}

TEST(ProcessLocale, MalformedNameIsReportedAndTheDefaultLocaleUsed) {
    files_test::log_lines_t log;
    const std::vector<std::string> names{"../../tmp/x", "C.UTF-8"};
    std::string used;
    MakeLocaleOrDefault(names, used);
    EXPECT_EQ(used, "C.UTF-8");
    EXPECT_TRUE(log.has("bad locale name \"../../tmp/x\"; the default locale is used"));

    files_test::log_lines_t quiet;
    const std::vector<std::string> unknown{"ENU_USA.65001", "xx_YY.UTF-8"};
    const std::locale made = MakeLocaleOrDefault(unknown, used);
    // This system has no such locales: the default, without a report.
    EXPECT_TRUE(used == "C.UTF-8" || used == "C.utf8" || used == "C") << used;
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_EQ(made.name(), used == "C" ? "C" : made.name());
}

TEST(ProcessLocale, WellFormedNames) {
    struct case_t {
        const char* name;
        bool ok;
    } cases[] = {{"ENU_USA.UTF8", true}, {"sr_RS@latin", true}, {"", false},
                 {"a/b", false},         {"en US", false},      {"x\n", false}};
    for (const auto& c : cases) EXPECT_EQ(WellFormedLocaleName(c.name), c.ok) << c.name;
    // The letters alone would pass; 254 of them are refused for their length.
    EXPECT_FALSE(WellFormedLocaleName(std::string(254, 'a')));
}

TEST(ProcessLocale, StartUpInstallsTheHandleAndKeepsTheClassicNumberFormat) {
    InitUtf8Locale();
    InitProcessLocale();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
    EXPECT_NE(Utf8Locale().name(), "");
}
