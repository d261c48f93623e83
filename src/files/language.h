// Language packs and the current language. Each "lang_*.bin" of the program
// folder carries the settings of one or more languages; once per process
// they are merged, the installed languages listed, the current language
// chosen and its settings read into one read-only object, which every part
// of the program reaches through INTERNATIONAL::GetLocalizeInfo. A choice
// made by the user takes effect at the next start.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace INTERNATIONAL {

// One face of a font role; the first of a role is the preferred one.
struct FontCandidate {
    std::string face;  // UTF-8
    std::int32_t weight = 400;
    float scale = 1.0f;
    friend bool operator==(const FontCandidate&, const FontCandidate&) = default;
};

// An installed language, as the language dialog offers it.
struct LanguageEntry {
    std::u16string caption;
    std::uint16_t langid = 0;
    std::u16string tag;
};

class LocalizeInfo {
public:
    virtual ~LocalizeInfo() = default;
    virtual const std::vector<FontCandidate>& GetProportionalFonts() const = 0;
    virtual const std::vector<FontCandidate>& GetDialogBoxFonts() const = 0;
    virtual const std::vector<FontCandidate>& GetCondensedFonts() const = 0;
    virtual const std::vector<FontCandidate>& GetTraditionalFonts() const = 0;
    virtual const std::vector<FontCandidate>& GetMonospaceFonts() const = 0;
    virtual const std::vector<FontCandidate>& GetMonospaceNoAntialiasFonts() const = 0;
    virtual const std::vector<FontCandidate>& GetConsoleFonts() const = 0;
    virtual const std::vector<FontCandidate>& GetMonostepFonts() const = 0;
};

// What the choice of a language depends on besides the packs.
struct language_environment_t {
    std::filesystem::path program_folder;
    std::optional<std::uint32_t> stored_language;  // the setting "Language" of section "main"
    std::uint16_t user_default_langid = 1033;
};

// The environment of this process: the program folder, the stored setting
// and the user's language from the locale variables.
language_environment_t CurrentLanguageEnvironment();

// The language id of a POSIX locale name ("ja_JP.UTF-8"); 1033 for "C",
// "POSIX", an empty name and languages the table does not know.
std::uint16_t LangIdOfPosixLocale(std::string_view locale);

// One discovered pack: its file name and its "settings" map, or why it
// cannot be used.
struct PackSettings {
    std::u16string file_name;
    std::variant<nlohmann::json, std::string> settings;
};

// The packs of a folder in the order the file system lists them.
std::vector<PackSettings> FindLanguagePacks(const std::filesystem::path& folder);
std::vector<PackSettings> FindLanguagePacks();

class LocalizeInfoEx : public LocalizeInfo {
public:
    // Discovers, merges, lists, chooses and reads. Never throws: a failure
    // leaves the English defaults and its texts in errors.
    explicit LocalizeInfoEx(const language_environment_t& environment);

    const std::vector<FontCandidate>& GetProportionalFonts() const override { return proportional; }
    const std::vector<FontCandidate>& GetDialogBoxFonts() const override { return dialogbox; }
    const std::vector<FontCandidate>& GetCondensedFonts() const override { return condensed; }
    const std::vector<FontCandidate>& GetTraditionalFonts() const override { return traditional; }
    const std::vector<FontCandidate>& GetMonospaceFonts() const override { return monospace; }
    const std::vector<FontCandidate>& GetMonospaceNoAntialiasFonts() const override { return monospace_wo_anti; }
    const std::vector<FontCandidate>& GetConsoleFonts() const override { return console; }
    const std::vector<FontCandidate>& GetMonostepFonts() const override { return monostep; }

    // Every setting from one language's map; keys of another kind keep
    // their defaults.
    void ReadLanguage(const nlohmann::json& settings);
    void SetEnglishDefaults();
    // Fills empty role lists from the others.
    void CompleteFontRoles();

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<LanguageEntry> languages;
    std::u16string caption;
    std::string tag;
    std::uint16_t langid = 0;
    std::uint32_t lcid = 0;
    std::uint16_t codepage = 0;
    std::string locale_name;
    std::string locale_name_utf8;
    std::array<bool, 2> wrap{};
    std::u16string overlay_folder;
    bool worddivider = false;
    bool halfwidth = false;
    bool monomessage = false;
    bool monointerfacem = false;
    bool condensedinterfacep = false;
    std::uint32_t density = 0;
    std::uint8_t charset = 0;
    float consolesize = 0;
    float space = 0;
    float menu_y = 0;
    std::vector<FontCandidate> proportional;
    std::vector<FontCandidate> dialogbox;
    std::vector<FontCandidate> condensed;
    std::vector<FontCandidate> traditional;
    std::vector<FontCandidate> monospace;
    std::vector<FontCandidate> monospace_wo_anti;
    std::vector<FontCandidate> console;
    std::vector<FontCandidate> monostep;
};

// The current language of the process, built on the first call.
const LocalizeInfoEx& GetLocalizeInfo();

}  // namespace INTERNATIONAL
