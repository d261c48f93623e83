// The title's process-wide tables: gallery name entries and their seen
// flags, the scrambled flag file that keeps them across play-throughs, the
// balloon texts and the page table of each mode.
#include <algorithm>
#include <cstring>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/process_locale.h"
#include "files/save_file.h"
#include "menus/title_process.h"
#include "menus/title_records.h"
#include "menus/title_service.h"
#include "olib/log_stream.h"
#include "olib/random.h"
#include "platform/text.h"

namespace menus {

namespace {

// User files: "save\save%03d" with ".dat"; the flag file is number 999.
constexpr std::int32_t save_user_file_id = 1;
constexpr std::int32_t title_flag_file_number = 999;

constexpr std::size_t flag_header_size = 8;
// A header and at least one name with its NUL: anything shorter holds no flags.
constexpr std::size_t flag_file_minimum = 10;
constexpr std::uint32_t scramble_mode_plain = 0;
constexpr std::uint32_t scramble_mode_toggle = 1;
constexpr std::uint32_t scramble_mode_complement = 2;
// The running value is renewed at every 256th word.
constexpr std::size_t scramble_block_words = 256;

constexpr char placeholder_mark = '*';
constexpr std::uint8_t all_names_seen = 0xFF;

// Case folded under the current language's locale, as the gallery compares
// names: whole characters, so multi-byte names compare as their letters.
std::u16string FoldName(std::string_view name) {
    std::u16string wide = platform::text::utf8_to_utf16(name);
    const std::locale& locale = INTERNATIONAL::Utf8Locale();
    for (char16_t& c : wide)
        if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(std::tolower(static_cast<wchar_t>(c), locale));
    return wide;
}

bool SameName(std::string_view a, std::string_view b) {
    // Ill-formed text would fold to replacement characters that match each
    // other: such names must match byte for byte.
    if (!platform::text::is_valid_utf8(a) || !platform::text::is_valid_utf8(b)) return a == b;
    return FoldName(a) == FoldName(b);
}

bool Unusable(const char* name) { return !name || name[0] == '\0' || name[0] == placeholder_mark; }

// The entry and bit of the first name of the table equal to `name`; logs
// malformed entries under `who` as the searches meet them.
struct found_name_t {
    std::size_t entry;
    std::uint8_t bit;
};
std::optional<found_name_t> SearchName(std::string_view name, const char* who) {
    const TitleFlagData& data = TitleFlags();
    for (std::size_t e = 0; e < data.nameEntries.size() && e < data.flagBytes.size(); ++e) {
        const TitleEntryNames names = SplitTitleEntry(data.nameEntries[e]);
        for (std::size_t k = 0; k < names.names.size(); ++k)
            if (SameName(names.names[k], name)) return found_name_t{e, static_cast<std::uint8_t>(1u << k)};
        if (names.tooMany)
            DebugPrintf("Title: %s error: item(\"%s\") fname(\"%s\")", who, data.nameEntries[e].c_str(),
                        std::string(name).c_str());
    }
    return std::nullopt;
}

// Text of a record up to its NUL; a record without one is cut at the
// entry's limit.
std::string RecordText(const std::uint8_t* record) {
    const char* text = reinterpret_cast<const char*>(record);
    return std::string(text, std::min(strnlen(text, title_entry_record_size), title_entry_limit));
}

std::u16string RecordWideText(const std::uint8_t* record) {
    std::u16string text;
    for (std::size_t i = 0; i < title_balloon_text_limit; ++i) {
        const char16_t c = static_cast<char16_t>(record[2 * i] | (record[2 * i + 1] << 8));
        if (c == u'\0') break;
        text.push_back(c);
    }
    return text;
}

file_data_t LoadDataFile(const char* name) {
    const std::u16string path = TitleDataFilePath(name);
    if (path.empty() || !FileExists(path.c_str())) return {};
    return orvik::load_named_file(path.c_str());
}

std::uint32_t ReadWord(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}
void WriteWord(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TitleFlagData& TitleFlags() {
    static TitleFlagData data;
    return data;
}

void ResetTitleFlags() { TitleFlags() = TitleFlagData{}; }

// ---------------------------------------------------------------------------
// Tables

bool CTitleProcess::LoadNameData(const char* name) {
    const std::u16string path = TitleDataFilePath(name);
    file_data_t file = path.empty() ? file_data_t{} : orvik::load_named_file(path.c_str());
    if (!file || file.size < title_entry_record_size) {
        DebugPrintf("Title: LoadName error.");
        return false;
    }
    std::vector<std::string>& entries = TitleFlags().nameEntries;
    entries.resize(file.size / title_entry_record_size);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = RecordText(file.data.get() + i * title_entry_record_size);
    return true;
}

bool CTitleProcess::LoadBalloonData(const char* name) {
    const std::u16string path = TitleDataFilePath(name);
    // The balloons are optional: a game without them shows none.
    if (path.empty() || !FileExists(path.c_str())) return true;
    file_data_t file = orvik::load_named_file(path.c_str());
    if (!file || file.size < title_balloon_record_size) {
        DebugPrintf("Title: LoadBalloon error.");
        return false;
    }
    std::vector<std::u16string>& texts = TitleFlags().balloonTexts;
    texts.resize(file.size / title_balloon_record_size);
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = RecordWideText(file.data.get() + i * title_balloon_record_size);
    return true;
}

// ---------------------------------------------------------------------------
// Flags

bool CTitleProcess::SetMeFlag(const char* name, bool save) {
    TitleFlagData& data = TitleFlags();
    if (data.nameEntries.empty() || Unusable(name)) return false;
    const std::optional<found_name_t> found = SearchName(name, "SetMeFlag");
    if (!found) return false;
    std::uint8_t& flags = data.flagBytes[found->entry];
    if (!(flags & found->bit)) {
        flags |= found->bit;
        // The name as the scenario gave it: the file replays it as given.
        AppendSeenName(name);
        if (save) (void)SaveTitleFlags();
    }
    return true;
}

bool CTitleProcess::FindFlag(const char* name) {
    if (Unusable(name)) return false;
    const std::optional<found_name_t> found = SearchName(name, "FindFlag");
    return found && (TitleFlags().flagBytes[found->entry] & found->bit) != 0;
}

bool CTitleProcess::SetFullCompFlag(bool save) {
    TitleFlagData& data = TitleFlags();
    if (data.nameEntries.empty()) return false;
    for (std::size_t e = 0; e < data.nameEntries.size(); ++e) {
        if (e >= data.flagBytes.size()) {
            DebugPrintf("Title: SetFullCompFlag error: %d < %d", static_cast<std::int32_t>(data.flagBytes.size()),
                        static_cast<std::int32_t>(e));
            return false;
        }
        const TitleEntryNames names = SplitTitleEntry(data.nameEntries[e]);
        for (std::size_t k = 0; k < names.names.size(); ++k) {
            const std::string_view piece = names.names[k];
            const std::uint8_t bit = static_cast<std::uint8_t>(1u << k);
            if ((!piece.empty() && piece.front() == placeholder_mark) || (data.flagBytes[e] & bit)) continue;
            data.flagBytes[e] |= bit;
            AppendSeenName(piece);
        }
        if (names.tooMany) {
            DebugPrintf("Title: SetFullCompFlag error: item(\"%s\") %d", data.nameEntries[e].c_str(), 0);
            return false;
        }
    }
    if (save) (void)SaveTitleFlags();
    return true;
}

std::int32_t TitleFlagState(std::int32_t entry) {
    const TitleFlagData& data = TitleFlags();
    if (entry < 0 || std::size_t(entry) >= data.nameEntries.size()) return title_flag_none;
    const std::string& name = data.nameEntries[std::size_t(entry)];
    // An entry without a flag byte (flags not loaded, or a longer name table
    // loaded since) is neither locked nor unlocked, like one outside the table.
    if ((!name.empty() && name.front() == placeholder_mark) || std::size_t(entry) >= data.flagBytes.size())
        return title_flag_none;
    return data.flagBytes[std::size_t(entry)] == 0 ? title_flag_locked : title_flag_unlocked;
}

void UnlockAllTitleFlags() {
    std::vector<std::uint8_t>& flags = TitleFlags().flagBytes;
    std::fill(flags.begin(), flags.end(), all_names_seen);
}

void AppendSeenName(std::string_view name) {
    std::vector<std::uint8_t>& seen = TitleFlags().seenNames;
    seen.insert(seen.end(), name.begin(), name.end());
    seen.push_back(0);
}

// ---------------------------------------------------------------------------
// The flag file

bool ScrambleTitleData(TitleFlagFileHeader& header, std::uint8_t* payload, std::size_t length, std::uint32_t code) {
    if (!payload) return false;
    if (header.mode != scramble_mode_plain && header.mode != scramble_mode_toggle &&
        header.mode != scramble_mode_complement)
        return false;
    if (header.mode != scramble_mode_plain) {
        std::uint32_t v = header.seed;
        for (std::size_t i = 0; i < length / 4; ++i) {
            if (i % scramble_block_words == 0) v = header.mode == scramble_mode_toggle ? (v == 0 ? 1u : 0u) : ~v;
            v += code;
            std::uint8_t* word = payload + 4 * i;
            WriteWord(word, ReadWord(word) ^ v);
        }
    }
    header.mode = scramble_mode_plain;
    return true;
}

bool SaveTitleFlags() {
    const TitleFlagData& data = TitleFlags();
    if (data.seenNames.empty() || data.scrambleCode == 0 || data.flagFilePath.empty()) return false;
    std::vector<std::uint8_t> buffer(flag_header_size + data.seenNames.size());
    TitleFlagFileHeader header{title_scramble_mode, xorshift128_next()};
    WriteWord(buffer.data(), header.mode);
    WriteWord(buffer.data() + 4, header.seed);
    std::copy(data.seenNames.begin(), data.seenNames.end(), buffer.begin() + flag_header_size);
    if (!ScrambleTitleData(header, buffer.data() + flag_header_size, data.seenNames.size(), data.scrambleCode))
        return false;
    return SaveFile(data.flagFilePath, buffer.data(), static_cast<std::uint32_t>(buffer.size()), true) != 0;
}

bool LoadTitleFlags() {
    TitleFlagData& data = TitleFlags();
    data.flagFilePath = CreateUserFileName(UserFileNames, save_user_file_id, title_flag_file_number);
    data.seenNames.clear();
    if (data.nameEntries.empty() || data.scrambleCode == 0) {
        data.flagBytes.clear();
        DebugPrintf("Title: LoadFlag error.");
        return false;
    }
    data.flagBytes.assign(data.nameEntries.size(), 0);
    if (data.flagFilePath.empty() || !FileExists(data.flagFilePath.c_str())) return true;
    file_data_t file = LoadFileData(data.flagFilePath.c_str());
    if (!file || file.size < flag_file_minimum) return true;

    const std::uint8_t* bytes = file.data.get();
    TitleFlagFileHeader header{ReadWord(bytes), ReadWord(bytes + 4)};
    std::vector<std::uint8_t> payload(bytes + flag_header_size, bytes + file.size);
    if (!ScrambleTitleData(header, payload.data(), payload.size(), data.scrambleCode)) {
        DebugPrintf("Title: LoadFlag error.");
        return false;
    }
    // Each terminated name, replayed: names no entry knows any more drop out
    // and repeats merge. A name cut off by the end of the file is not one.
    std::size_t start = 0;
    while (start < payload.size()) {
        const auto end = std::find(payload.begin() + std::ptrdiff_t(start), payload.end(), std::uint8_t{0});
        if (end == payload.end()) break;
        const std::string name(payload.begin() + std::ptrdiff_t(start), end);
        if (!name.empty()) (void)CTitleProcess::SetMeFlag(name.c_str(), false);
        start = std::size_t(end - payload.begin()) + 1;
    }
    // A fresh seed, and the file holds only what still counts.
    (void)SaveTitleFlags();
    return true;
}

// ---------------------------------------------------------------------------
// The scripts' readers of the code and the page table, and the completion
// check

bool LoadTitleScrambleData(const char* name) {
    const file_data_t file = LoadDataFile(name);
    if (!file || file.size < sizeof(std::uint32_t)) {
        DebugPrintf("Title: LoadScranbleCode error.");
        return false;
    }
    TitleFlags().scrambleCode = ReadWord(file.data.get());
    return true;
}

bool LoadTitlePageData(const char* name) {
    TitleFlagData& data = TitleFlags();
    const file_data_t file = LoadDataFile(name);
    if (!file || file.size < sizeof(std::uint32_t)) {
        // Kept as the scripts have always seen it: a game without a page
        // table shows no gallery names either.
        data.nameEntries.clear();
        DebugPrintf("Title: LoadPage error.");
        return false;
    }
    const std::size_t modes = file.size / sizeof(std::uint32_t);
    if (data.pageCount.size() < modes) data.pageCount.resize(modes, -1);
    for (std::size_t i = 0; i < modes; ++i) data.pageCount[i] = static_cast<std::int32_t>(ReadWord(file.data.get() + i * sizeof(std::uint32_t)));
    data.titleMode = -1;
    return true;
}

bool CheckFullTitleCompletion() {
    const TitleFlagData& data = TitleFlags();
    if (data.nameEntries.empty()) return false;
    for (std::size_t e = 0; e < data.nameEntries.size(); ++e) {
        if (e >= data.flagBytes.size()) {
            DebugPrintf("Title: CheckFullCompFlag error: %d < %d", static_cast<std::int32_t>(data.flagBytes.size()),
                        static_cast<std::int32_t>(e));
            return false;
        }
        const TitleEntryNames names = SplitTitleEntry(data.nameEntries[e]);
        for (std::size_t k = 0; k < names.names.size(); ++k) {
            const std::string_view piece = names.names[k];
            const bool seen = (data.flagBytes[e] >> k) & 1u;
            if (!seen && (piece.empty() || piece.front() != placeholder_mark)) return false;
        }
        if (names.tooMany) {
            DebugPrintf("Title: CheckFullCompFlag error: item(\"%s\")", data.nameEntries[e].c_str());
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Pages

std::int32_t CurrentTitlePage() {
    const TitleFlagData& data = TitleFlags();
    if (data.titleMode < 0 || std::size_t(data.titleMode) >= data.currentPage.size()) return -1;
    return data.currentPage[std::size_t(data.titleMode)];
}

bool SetTitlePageEntry(std::vector<std::int32_t>& table, std::int32_t value, std::int32_t fill) {
    const std::int32_t mode = TitleFlags().titleMode;
    if (mode < 0) return false;
    const std::size_t index = std::size_t(mode);
    if (index >= table.size()) {
        // A script's mode is any number: only the modes a title can have
        // grow the table.
        if (index >= title_mode_limit) return false;
        table.resize(index + 1, fill);
    }
    table[index] = value;
    return true;
}

void SetCurrentTitlePage(std::int32_t page) { (void)SetTitlePageEntry(TitleFlags().currentPage, page, 0); }

void StepTitlePage(std::int32_t delta) {
    const TitleFlagData& data = TitleFlags();
    if (data.titleMode < 0 || std::size_t(data.titleMode) >= data.pageCount.size()) return;
    const std::int32_t max = data.pageCount[std::size_t(data.titleMode)];
    if (max == -1) return;
    // From no page, both directions land on the last page.
    const std::int64_t p = std::int64_t(CurrentTitlePage()) + delta;
    SetCurrentTitlePage(p <= 0 ? max : p > max ? 1 : static_cast<std::int32_t>(p));
}

}  // namespace menus
