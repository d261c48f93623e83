/*
 * Builds the one language object of the process out of JSON packs found next to the program.
 * FindLanguagePacks turns matching files into settings maps or error texts, merge folds the maps
 * into a merged_t, installed_languages lists the members that have files on disk, choose picks one
 * member, and ReadLanguage turns it into typed fields with a default for each. Problems met on the
 * way travel as texts into warnings or errors, and the English defaults then stand in for a
 * language that could not be read. GetLocalizeInfo runs this chain once and hands out the result.
 */
#include "files/language.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "files/json_access.h"
#include "files/trans_code.h"
#include "platform/error.h"
#include "platform/folders.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace INTERNATIONAL {

namespace err = platform::err;
namespace hr = platform::hr;
using nlohmann::json;

namespace {

// Serves the error texts and the placeholder entry of FindLanguagePacks; the matching of names is
// done by is_pack_name.
constexpr std::u16string_view pack_pattern = u"lang_*.bin";
constexpr std::u16string_view settings_key = u"Software\\MorwickWorks\\halvorine_1_trial\\main";
constexpr std::u16string_view stored_language_value = u"Language";
constexpr TRANS_CODE::cp_t us_ascii = 20127;
// An entry carrying this id is kept out of the list of installed languages.
constexpr std::uint16_t no_langid = 65535;
// 253 bytes of name, the six of ".65001" and a closing zero make 260.
constexpr std::size_t max_clocale_bytes = 253;

const char* const not_unique_text = "Language IDs must be unique.";
const char* const not_found_text = "Language settings not found.";
const char* const not_object_text = "Language setting is not object.";
const char* const chosen_not_object_text = "Localaize data is not object.";

// The merged language keys, in the order they were first met.
class merged_t {
public:
    bool empty() const { return members_.empty(); }
    // False when the key was already there; the first value stays.
    bool add(std::string key, json value) {
        if (index_.count(key)) return false;
        // The size before the append is the position the new member will get, so the index is
        // filled first. The key is copied here and moved only on the next line.
        index_.emplace(key, members_.size());
        members_.emplace_back(std::move(key), std::move(value));
        return true;
    }
    // The pointer leads into members_ and holds only until the next add, which may move the
    // vector's storage. The lookups here run after merge has finished.
    const json* find(const std::string& key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &members_[it->second].second;
    }
    const std::vector<std::pair<std::string, json>>& members() const { return members_; }

private:
    // The vector keeps the order of arrival, which choose needs for its last resort; the map holds
    // positions in it rather than pointers, so growth does not upset it.
    std::vector<std::pair<std::string, json>> members_;
    std::unordered_map<std::string, std::size_t> index_;
};

std::string to_ascii(std::u16string_view text) {
    std::string out;
    TRANS_CODE::StringWriter<char> writer(out);
    TRANS_CODE::write_converted(nullptr, writer, us_ascii, text.data(), static_cast<int>(text.size()), true);
    return out;
}

std::u16string from_ascii(std::string_view text) {
    std::u16string out;
    TRANS_CODE::StringWriter<char16_t> writer(out);
    TRANS_CODE::write_converted(us_ascii, text.data(), static_cast<int>(text.size()), nullptr, writer, true);
    return out;
}

// Matches lang_*.bin in any letter case. Nine is the five characters of "lang_" plus the four of
// ".bin", so the size test keeps the two parts from overlapping and the subtraction below from
// wrapping: "lang_.bin" is the shortest name that passes.
bool is_pack_name(const std::string& name) {
    if (name.size() < 9) return false;
    std::string lower(name);
    // tolower is undefined for negative values, which a plain char above 127 may have, hence the
    // detour through unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.compare(0, 5, "lang_") == 0 && lower.compare(lower.size() - 4, 4, ".bin") == 0;
}

std::u16string game_text(const std::filesystem::path& p) { return platform::text::utf8_to_utf16(p.string()); }

// The type held by the variant tells the outcome: json for a usable settings object, a string for
// the reason there is none.
PackSettings read_pack(const std::filesystem::path& folder, const std::string& name) {
    PackSettings pack{platform::text::utf8_to_utf16(name), std::string()};
    JsonDocumentResult doc = LoadJsonDocument(game_text(folder / name).c_str());
    if (auto* text = std::get_if<std::string>(&doc)) {
        pack.settings = std::move(*text);
        return pack;
    }
    const json* settings = JsonFind(std::get<json>(doc), "settings");
    // The texts are made std::string explicitly, because a bare const char* converts to json just
    // as well and the variant could not choose between the two.
    if (!settings)
        pack.settings = std::string(not_found_text);
    else if (!settings->is_object())
        pack.settings = std::string(not_object_text);
    else
        pack.settings = *settings;
    return pack;
}

// Every repeated key warns for the later pack; the first value stays.
void merge(const std::vector<PackSettings>& packs, merged_t& merged, std::vector<std::string>& warnings) {
    for (const PackSettings& pack : packs) {
        const std::string prefix = to_ascii(pack.file_name) + ":";
        if (const auto* text = std::get_if<std::string>(&pack.settings)) {
            // An empty reason is replaced by a general failure text, so that a warning is more
            // than a file name and a colon.
            warnings.push_back(prefix + (text->empty() ? FormatHResultMessage(hr::e_fail) : *text));
            continue;
        }
        const json& settings = std::get<json>(pack.settings);
        // A pack made by read_pack holds an object here. For an array, items() would hand out the
        // element numbers as keys, and those would pass for language ids.
        if (!settings.is_object()) {
            warnings.push_back(prefix + FormatHResultMessage(hr::e_fail));
            continue;
        }
        // A pack that repeats three keys gives three warnings, and its remaining keys are still
        // merged.
        for (const auto& [key, value] : settings.items())
            if (!merged.add(key, value)) warnings.push_back(prefix + not_unique_text);
    }
}

// Either form is enough: for the tag "de-DE" a folder lang_de-DE or an archive game_de-DE.pak. The
// error_code overloads make a path that cannot be examined count as absent instead of throwing.
bool is_installed(const std::filesystem::path& folder, const std::u16string& tag) {
    std::error_code ec;
    const auto folder_entry = platform::path::resolve(folder, u"lang_" + tag);
    if (folder_entry.found() && std::filesystem::is_directory(folder_entry.path, ec)) return true;
    const auto archive = platform::path::resolve(folder, u"game_" + tag + u".pak");
    return archive.found() && std::filesystem::is_regular_file(archive.path, ec);
}

std::vector<LanguageEntry> installed_languages(const merged_t& merged, const std::filesystem::path& folder) {
    std::vector<LanguageEntry> list;
    for (const auto& [key, value] : merged.members()) {
        // Aliases are texts or numbers, so this test leaves them out and a language does not show
        // up a second time under its alias.
        if (!value.is_object()) continue;
        const auto langid = JsonGetUInt16(value, "langid");
        if (!langid || *langid == no_langid) continue;
        const auto caption = JsonGetWString(value, "caption");
        const auto tag = JsonGetWString(value, "tag");
        if (!caption || caption->empty() || !tag || tag->empty()) continue;
        if (is_installed(folder, *tag)) list.push_back(LanguageEntry{*caption, *langid, *tag});
    }
    // Captions compare by UTF-16 code unit, not by the rules of a language. Being stable, the sort
    // leaves equal captions in merge order.
    std::stable_sort(list.begin(), list.end(),
                     [](const LanguageEntry& a, const LanguageEntry& b) { return a.caption < b.caption; });
    return list;
}

// The member of a language id, following one alias: a text names another
// key, a number gives another id, whose member is taken as it is.
const json* find_language_by_id(const merged_t& merged, std::uint16_t id) {
    // Keys are decimal texts, so the id 1041 is looked up as "1041". The result may be null, or an
    // alias again, since a second step is not taken; choose deals with both.
    const json* member = merged.find(std::to_string(id));
    if (!member) return nullptr;
    if (member->is_string()) return merged.find(member->get<std::string>());
    if (member->is_number()) {
        // The number is wrapped in an object so that JsonGetUInt16 can convert it like any other
        // setting. When that yields no value, the key "0" is looked up.
        const json holder = {{"id", *member}};
        return merged.find(std::to_string(JsonGetUInt16(holder, "id").value_or(0)));
    }
    return member;
}

// Tries the stored id, the user's default, 1033, 1041 and at last the first merged member. merged
// must not be empty, and the returned reference is good only as long as merged lives.
const json& choose(const merged_t& merged, const language_environment_t& env) {
    const json* chosen = nullptr;
    // The range is tested before the cast, which keeps just the low 16 bits: 66569 would otherwise
    // turn into 1033 and select a language nobody stored.
    if (env.stored_language && *env.stored_language >= 1 && *env.stored_language <= 65535)
        chosen = find_language_by_id(merged, static_cast<std::uint16_t>(*env.stored_language));
    // A candidate that finds nothing, an alias without a target included, gives way to the next
    // one. A member that is found but is not an object ends the search with the throw below.
    for (std::uint16_t id : {env.user_default_langid, std::uint16_t{1033}, std::uint16_t{1041}})
        if (!chosen) chosen = find_language_by_id(merged, id);
    if (!chosen) chosen = &merged.members().front().second;
    // Throws a plain pointer to a text; the constructor's catch (...) takes it and lets
    // ErrorTextFromException make the message.
    if (!chosen->is_object()) throw chosen_not_object_text;
    return *chosen;
}

std::vector<FontCandidate> read_candidates(const json& fonts, const char* role) {
    std::vector<FontCandidate> list;
    for (const json& entry : JsonArrayOrEmpty(fonts, role)) {
        // A bare text is the short form of an entry and gets weight 400 and scale 1.0. An object
        // needs "face"; an entry without it is dropped.
        if (entry.is_string()) {
            list.push_back(FontCandidate{entry.get<std::string>()});
        } else if (auto face = JsonGetUtf8String(entry, "face")) {
            list.push_back(FontCandidate{std::move(*face), JsonGetIntOr(entry, "weight", 400),
                                         JsonGetFloatOr(entry, "scale", 1.0f)});
        }
    }
    return list;
}

void fill_if_empty(std::vector<FontCandidate>& role, const char* face) {
    if (role.empty()) role.push_back(FontCandidate{face});
}

// An empty source leaves the role empty, so several calls in a row can try one source after
// another.
void copy_if_empty(std::vector<FontCandidate>& role, const std::vector<FontCandidate>& from) {
    if (role.empty()) role = from;
}

std::optional<std::uint32_t> stored_language() {
    platform::registry::value_t value;
    if (platform::registry::get_value(settings_key, stored_language_value, value) != err::success) return std::nullopt;
    // A value longer than a double word would not fit: it counts as missing.
    if (value.data.size() > sizeof(std::uint32_t)) return std::nullopt;
    // Starting from zero matters for values shorter than four bytes: on a little-endian host the
    // two bytes 09 04 give 0x0409, which is 1033. A stored 0 is below the range choose accepts.
    std::uint32_t v = 0;
    std::memcpy(&v, value.data.data(), value.data.size());
    return v;
}

}  // namespace

// "ja_JP.UTF-8" is cut to "ja_JP" and split into "ja" and "JP". No row has that pair, so the row
// of "ja" without a country answers with 0x0411, which is 1041.
std::uint16_t LangIdOfPosixLocale(std::string_view locale) {
    const std::size_t cut = locale.find_first_of(".@");
    locale = locale.substr(0, cut);
    const std::size_t bar = locale.find('_');
    std::string language(locale.substr(0, bar));
    std::string country(bar == std::string_view::npos ? std::string_view() : locale.substr(bar + 1));
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct entry_t {
        const char* language;
        const char* country;  // "" for the language's default
        std::uint16_t langid;
    };
    static constexpr entry_t table[] = {
        {"en", "", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
        {"ja", "", 0x0411}, {"ko", "", 0x0412},   {"zh", "", 0x0804},   {"zh", "TW", 0x0404},
        {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004}, {"de", "", 0x0407}, {"de", "AT", 0x0C07},
        {"de", "CH", 0x0807}, {"fr", "", 0x040C}, {"fr", "CA", 0x0C0C}, {"fr", "BE", 0x080C},
        {"fr", "CH", 0x100C}, {"es", "", 0x0C0A}, {"es", "MX", 0x080A}, {"it", "", 0x0410},
        {"pt", "", 0x0416},   {"pt", "PT", 0x0816}, {"ru", "", 0x0419}, {"pl", "", 0x0415},
        {"nl", "", 0x0413},   {"sv", "", 0x041D}, {"fi", "", 0x040B},   {"da", "", 0x0406},
        {"nb", "", 0x0414},   {"no", "", 0x0414}, {"cs", "", 0x0405},   {"hu", "", 0x040E},
        {"tr", "", 0x041F},   {"el", "", 0x0408}, {"th", "", 0x041E},   {"vi", "", 0x042A},
        {"id", "", 0x0421},   {"uk", "", 0x0422}, {"ar", "", 0x0401},   {"he", "", 0x040D},
    };
    // Keeps the language's row without a country while the scan goes on, because a row for the
    // exact country may follow: "fr_CA" passes the default 0x040C and ends at 0x0C0C, while
    // "fr_LU" falls back to 0x040C.
    const entry_t* fallback = nullptr;
    for (const entry_t& e : table) {
        if (language != e.language) continue;
        if (country == e.country) return e.langid;
        if (!*e.country) fallback = &e;
    }
    return fallback ? fallback->langid : 1033;
}

language_environment_t CurrentLanguageEnvironment() {
    language_environment_t env;
    env.program_folder = platform::folders::program_folder();
    env.stored_language = stored_language();
    // The order is the POSIX precedence, and an empty variable counts as unset. The first one with
    // content decides even if it is "C"; with none set, the member's own default of 1033 stays.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            env.user_default_langid = LangIdOfPosixLocale(value);
            break;
        }
    }
    return env;
}

// The result has at least one entry: when no pack is found, a placeholder carries the search
// pattern and the system's error text, which merge turns into a warning.
std::vector<PackSettings> FindLanguagePacks(const std::filesystem::path& folder) {
    std::vector<PackSettings> packs;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    err::code_t failure = ec ? err::from_errno(ec.value(), folder / pack_pattern) : err::success;
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that an entry whose type cannot be read does not end the loop,
        // which stops as soon as ec is set.
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        const std::string name = it->path().filename().string();
        if (is_pack_name(name)) packs.push_back(read_pack(folder, name));
    }
    if (packs.empty()) {
        if (failure == err::success) failure = err::file_not_found;
        packs.push_back(PackSettings{std::u16string(pack_pattern), FormatHResultMessage(hr::from_win32(failure))});
    }
    return packs;
}

std::vector<PackSettings> FindLanguagePacks() { return FindLanguagePacks(platform::folders::program_folder()); }

LocalizeInfoEx::LocalizeInfoEx(const language_environment_t& env) {
    try {
        merged_t merged;
        merge(FindLanguagePacks(env.program_folder), merged, warnings);
        // Without a single key there is no language to run with, so the collected warnings are
        // promoted to errors. With at least one key they stay warnings.
        if (merged.empty()) {
            if (warnings.empty())
                errors.push_back(FormatHResultMessage(hr::e_fail));
            else
                errors = std::exchange(warnings, {});
            SetEnglishDefaults();
            return;
        }
        // Listed before the choice, so the installed languages are still there when choose throws
        // and the defaults take over.
        languages = installed_languages(merged, env.program_folder);
        ReadLanguage(choose(merged, env));
        return;
    } catch (...) {
        errors.push_back(ErrorTextFromException(std::current_exception()));
    }
    if (errors.empty()) errors.push_back(FormatHResultMessage(hr::e_fail));
    // Assigns all the settings anew, which also replaces what a ReadLanguage broken off halfway
    // had already set.
    SetEnglishDefaults();
}

void LocalizeInfoEx::ReadLanguage(const json& s) {
    caption = JsonGetWString(s, "caption").value_or(u"English");
    tag = JsonGetAnsiString(s, "tag").value_or("en-US");
    overlay_folder = u"lang_" + from_ascii(tag);
    codepage = JsonGetUInt16(s, "codepage").value_or(1252);
    langid = JsonGetUInt16(s, "langid").value_or(1033);
    // A locale id with the default sort order is the language id widened to 32 bits.
    lcid = langid;
    wrap = {true, true};
    // "wrap" may be one boolean for both values or an array of two, such as [true, false]. An
    // array without booleans in its first two places leaves both true.
    if (const auto both = JsonGetBool(s, "wrap")) {
        wrap = {*both, *both};
    } else if (const json* pair = JsonFindArray(s, "wrap")) {
        const auto first = JsonArrayGetBool(*pair, 0);
        const auto second = JsonArrayGetBool(*pair, 1);
        if (first && second) wrap = {*first, *second};
    }
    worddivider = JsonGetBoolOr(s, "worddivider", true);
    halfwidth = JsonGetBoolOr(s, "halfwidth", false);
    density = JsonGetUIntOr(s, "density", 50);
    space = JsonGetFloatOr(s, "space", 1.0f / 6.0f);
    // The setting is in hundredths: 15 becomes 0.15.
    menu_y = static_cast<float>(JsonGetIntOr(s, "menu_y", 15)) * 0.01f;
    // Longer names would not fit the locale name's buffer of 260 bytes.
    std::string clocale = JsonGetUtf8String(s, "clocale").value_or("ENU_USA");
    if (clocale.size() > max_clocale_bytes) clocale = "ENU_USA";
    // "ENU_USA" gives "ENU_USA.65001" here and "ENU_USA.UTF8" on the next line.
    locale_name = platform::format(std::string_view("%s.%d"), clocale, 65001);
    locale_name_utf8 = platform::format(std::string_view("%s.UTF8"), clocale);

    const json& fonts = JsonObjectOrEmpty(s, "font");
    monomessage = JsonGetBoolOr(fonts, "monomessage", false);
    monointerfacem = JsonGetBoolOr(fonts, "monointerfacem", false);
    condensedinterfacep = JsonGetBoolOr(fonts, "condensedinterfacep", true);
    charset = JsonGetUInt8(fonts, "charset").value_or(0);
    consolesize = JsonGetFloatOr(fonts, "consolesize", 8.5f);
    proportional = read_candidates(fonts, "proportional");
    dialogbox = read_candidates(fonts, "dialogbox");
    condensed = read_candidates(fonts, "condensed");
    traditional = read_candidates(fonts, "traditional");
    monospace = read_candidates(fonts, "monospace");
    monospace_wo_anti = read_candidates(fonts, "monospace_wo_anti");
    console = read_candidates(fonts, "console");
    monostep = read_candidates(fonts, "monostep");
    // Has to come last, as it judges by charset and by which of the lists are still empty.
    CompleteFontRoles();
}

void LocalizeInfoEx::SetEnglishDefaults() {
    // The defaults are what an empty settings map reads as.
    ReadLanguage(JsonEmptyObject());
}

void LocalizeInfoEx::CompleteFontRoles() {
    // The named faces serve charset 0 alone. A language with another charset gets no face from
    // here, just copies of the lists it brought along.
    if (charset == 0) {
        fill_if_empty(dialogbox, "Segoe UI");
        fill_if_empty(condensed, "Segoe UI");
        fill_if_empty(proportional, "Verdana");
        fill_if_empty(traditional, "Georgia");
        fill_if_empty(monospace, "Lucida Console");
    }
    // The order carries the result. With another charset and only monospace given, the first two
    // copies do nothing, the next two hand monospace to proportional and condensed, and
    // traditional and dialogbox then take it from those. Under charset 0 these roles are already
    // filled, and only console can still change. monospace and monostep are not filled from other
    // roles.
    copy_if_empty(proportional, condensed);
    copy_if_empty(condensed, proportional);
    copy_if_empty(proportional, monospace);
    copy_if_empty(condensed, monospace);
    copy_if_empty(traditional, proportional);
    copy_if_empty(dialogbox, condensed);
    copy_if_empty(console, monospace_wo_anti.empty() ? monospace : monospace_wo_anti);
}

const LocalizeInfoEx& GetLocalizeInfo() {
    // Read from many places, the glyph measurement among them: after the
    // first call a thread only reads its own pointer.
    thread_local const LocalizeInfoEx* cached = nullptr;
    if (!cached) {
        // Initialising a function's static is done once by the language's own guard, and other
        // threads arriving meanwhile wait. Nothing the constructor runs may call GetLocalizeInfo,
        // since re-entering that initialisation is undefined.
        static const LocalizeInfoEx info(CurrentLanguageEnvironment());
        cached = &info;
    }
    return *cached;
}

}  // namespace INTERNATIONAL
