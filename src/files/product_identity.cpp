/*
 * Works out how the program names itself and which web links it offers. The Make functions work on
 * what they are handed, trying the language's document first and then the version block or fixed
 * texts. The accessors below them feed them the program's own sources and keep the result in
 * function-local statics, so the language in force at the first call decides a kept value and has
 * to be set before it. The product title is made first, since the expansion title and product name
 * build on it. GetAboutInfo and GetVersionString keep nothing and ask again on each call.
 */
#include "files/product_identity.h"

#include <algorithm>
#include <cmath>

#include "files/json_access.h"
#include "files/ui_text_document.h"
#include "files/ui_text_language.h"
#include "files/ui_text_tables.h"
#include "platform/folders.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/text.h"

using nlohmann::json;

namespace UiText {

namespace {

constexpr std::size_t expansion_capacity = 1024;
constexpr std::size_t product_name_capacity = 4096;
constexpr std::size_t link_text_capacity = 32768;

// Pairs of link tag and the window command reserved for it; MakeWebLinks walks them in this order.
constexpr std::int32_t command_tags[][2] = {{1, 41021}, {2, 41022}, {4, 41024}};
constexpr std::int32_t first_numbered_command = 41085;
constexpr std::int32_t last_numbered_command = 41099;

// One of these tags is enough to leave out an entry, in the website list and the support list
// alike.
bool excluded(const std::vector<std::int32_t>& tags) {
    return std::any_of(tags.begin(), tags.end(), [](std::int32_t t) { return t == 7 || t == 6 || t == 3; });
}

std::optional<std::int32_t> int32_of(const json& v) {
    if (v.is_number_unsigned()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
    if (v.is_number_integer()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::int64_t>()));
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // The range is checked before the cast because casting a double that does not fit is
        // undefined; NaN fails both comparisons and is dropped too.
        if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<std::int32_t>(d);
    }
    return std::nullopt;
}

// A member of "product" when it is a non-empty string.
std::u16string product_text(const json* document, const char* key) {
    if (!document) return {};
    const json* product = JsonFindObject(*document, "product");
    if (!product) return {};
    return JsonGetWString(*product, key).value_or(std::u16string());
}

std::u16string version_string(const identity_sources_t& s, std::u16string_view name) {
    return QueryVersionString(s.version_block, s.langid, name);
}

// A fixed pattern of ours with one text; a result that does not fit the
// buffer is cut there.
std::u16string format_capped(std::size_t capacity, std::u16string_view pattern, std::u16string_view a,
                             std::u16string_view b = {}) {
    std::vector<char16_t> buffer(capacity);
    // An empty b stands for a pattern with a single "%s". MakeProductName returns early on an
    // empty suffix, so its two-part pattern gets both texts.
    if (b.empty())
        platform::format_to(buffer.data(), capacity, pattern, a);
    else
        platform::format_to(buffer.data(), capacity, pattern, a, b);
    // The string is built up to the terminator, so the unused rest of the buffer is not copied.
    return buffer.data();
}

identity_sources_t program_sources() {
    identity_sources_t s;
    s.document = GetDocument();
    s.version_block = &ProgramVersionBlock();
    s.langid = CurrentLangId();
    s.module_name = SplitModuleFileName();
    s.system_text = [] {
        const char16_t* text = orvik::UI::get_ui_text(system_texts, 148);
        // A missing text may come back as null, from which a string cannot be built.
        return std::u16string(text ? text : u"");
    };
    return s;
}

}  // namespace

// Elements that are not numbers are skipped and the rest keep their order: [1, "x", 2.5] gives 1
// and 2. A lone 9 gives a list of one, and a lone string gives an empty list.
std::vector<std::int32_t> ReadIntList(const json& value) {
    std::vector<std::int32_t> list;
    if (value.is_array()) {
        for (const auto& e : value)
            if (const auto n = int32_of(e)) list.push_back(*n);
    } else if (const auto n = int32_of(value)) {
        list.push_back(*n);
    }
    return list;
}

bool IsAcceptedWebAddress(std::string_view address) {
    const auto colon = address.find(':');
    // Refuses text without a scheme and a bare "https:" with nothing after it.
    if (colon == std::string_view::npos || colon + 1 == address.size()) return false;
    std::string scheme(address.substr(0, colon));
    // Only ASCII letters are lowered, so the result does not depend on the process locale; "HTTPS"
    // matches while a scheme with a leading space does not.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return scheme == "https" || scheme == "http" || scheme == "mailto";
}

// The new text is built apart and moved in at the very end, so each early return leaves the
// caller's text untouched. With the tag present, "100%% %s" and the value "Ab" give "100% Ab".
void SubstituteProductText(std::u16string& text, const std::vector<std::int32_t>& tags, std::int32_t tag,
                           std::u16string_view value) {
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return;
    std::u16string result;
    bool substituted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            result += text[i];
            continue;
        }
        // A "%" at the very end is paired with a NUL, which matches neither case below and so
        // rejects the text.
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        if (next == u'%') {
            result += u'%';
        } else if (next == u's' && !substituted) {
            result += value;
            substituted = true;
        } else {
            return;  // not the one conversion a link text may hold
        }
        // Steps over the second character of the pair just handled; otherwise the "s" of "%s"
        // would be copied as well.
        ++i;
    }
    // A result that is too long is given up whole rather than cut, so the text keeps its "%s".
    if (result.size() >= link_text_capacity) return;
    text = std::move(result);
}

bool web_link_t::has_tag(std::int32_t tag) const { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

std::u16string web_link_t::DisplayText(std::u16string_view brand_text, std::u16string_view title,
                                       std::u16string_view expansion) const {
    std::u16string out = ToWide(text);
    // Each pass works on the result of the one before, so a link tagged both 9 and 10 gives its
    // "%s" to the brand.
    SubstituteProductText(out, tags, 9, brand_text);
    SubstituteProductText(out, tags, 10, title);
    SubstituteProductText(out, tags, 11, expansion);
    return out;
}

std::u16string web_link_t::DisplayText() const {
    std::u16string out = ToWide(text);
    // Only what the tags ask for is made.
    if (has_tag(9)) SubstituteProductText(out, tags, 9, brand());
    if (has_tag(10)) SubstituteProductText(out, tags, 10, contact_info());
    if (has_tag(11)) SubstituteProductText(out, tags, 11, expansion_title());
    return out;
}

std::u16string web_link_t::Address() const { return ToWide(address); }

// The result points into the given vector and is valid only while that vector lives and is not
// changed. Links from web_links() meet this until the process ends.
const web_link_t* FindWebLinkByTag(const std::vector<web_link_t>& links, std::int32_t tag) {
    for (const auto& l : links)
        if (l.has_tag(tag)) return &l;
    return nullptr;
}

// Works in three steps: filter the entries, hand out the reserved commands, then number the
// remaining links. Refused entries are gone before any command is given, so they use up no number.
std::vector<web_link_t> MakeWebLinks(const json* document) {
    std::vector<web_link_t> links;
    if (!document) return links;
    const json* address = JsonFindObject(*document, "address");
    const json* website = address ? JsonFindArray(*address, "website") : nullptr;
    if (!website) return links;
    for (const auto& e : *website) {
        // An entry is [text, address] with optional tags as its third element; without tags it
        // cannot be excluded.
        if (!e.is_array() || e.size() < 2) continue;
        web_link_t link;
        if (e.size() > 2) {
            link.tags = ReadIntList(e[2]);
            if (excluded(link.tags)) continue;
        }
        if (e[0].is_string()) link.text = e[0].get<std::string>();
        if (e[1].is_string()) link.address = e[1].get<std::string>();
        if (link.text.empty() || link.address.empty() || !IsAcceptedWebAddress(link.address)) continue;
        links.push_back(std::move(link));
    }
    for (const auto& [tag, command] : command_tags)
        for (auto& l : links)
            if (l.has_tag(tag)) {
                l.command = command;
                // Stops at the first link with this tag; a later one with the same tag is numbered
                // below like an untagged link.
                break;
            }
    std::int32_t next = first_numbered_command;
    std::vector<web_link_t> kept;
    kept.reserve(links.size());
    for (auto& l : links) {
        if (l.command == 0) {
            // The range holds fifteen commands, so a sixteenth link that needs a number is
            // dropped. The loop goes on because later links may already hold a reserved command
            // and must be kept.
            if (next > last_numbered_command) continue;
            l.command = next++;
        }
        kept.push_back(std::move(l));
    }
    return kept;
}

std::u16string MakeSupportAddress(const json* document) {
    if (!document) return {};
    const json* address = JsonFindObject(*document, "address");
    const json* support = address ? JsonFindArray(*address, "support") : nullptr;
    if (!support) return {};
    // An entry is either a plain string or an array of address and optional tags. A malformed or
    // excluded one passes the search on to the next.
    for (const auto& e : *support) {
        if (e.is_string()) return JsonStringToWide(e);
        if (!e.is_array() || e.empty() || !e[0].is_string()) continue;
        if (e.size() > 1 && excluded(ReadIntList(e[1]))) continue;
        return JsonStringToWide(e[0]);
    }
    return {};
}

// Tries the document's title, then the version block's ProductName, and settles for the program
// file's name.
std::u16string MakeProductTitle(const identity_sources_t& s) {
    if (auto title = product_text(s.document, "title"); !title.empty()) return title;
    if (auto name = version_string(s, u"ProductName"); !name.empty()) return name;
    return s.module_name;
}

// The pack's own wording wins; otherwise the title "Ab" gives "Ab Expansion".
std::u16string MakeExpansionTitle(const identity_sources_t& s, std::u16string_view title) {
    if (auto append = product_text(s.document, "append"); !append.empty()) return append;
    return format_capped(expansion_capacity, u"%s Expansion", title);
}

// The fixed name at the end means the brand is never empty.
std::u16string MakeBrand(const identity_sources_t& s) {
    if (auto b = product_text(s.document, "brand"); !b.empty()) return b;
    if (auto company = version_string(s, u"CompanyName"); !company.empty()) return company;
    return u"MorwickWorks";
}

std::u16string MakeProductName(const identity_sources_t& s, std::u16string_view title) {
    // Once the document has a "product" object, the name is the title plus any edition, as in "Ab
    // Gold", and the version block is not asked here. The branch below does not use the title.
    if (s.document && JsonFindObject(*s.document, "product")) {
        std::u16string name(title);
        if (const auto edition = product_text(s.document, "edition"); !edition.empty()) name += u" " + edition;
        return name;
    }
    std::u16string name = version_string(s, u"FileDescription");
    if (name.empty()) name = s.module_name;
    const std::u16string suffix = s.system_text ? s.system_text() : std::u16string();
    if (suffix.empty()) return name;
    return format_capped(product_name_capacity, u"%s %s", name, suffix);
}

about_info_t MakeAboutInfo(const version_block_t* block, std::uint16_t langid) {
    about_info_t info;
    if (!block) return info;
    info.copyright = QueryVersionString(block, langid, u"LegalCopyright");
    info.major = static_cast<std::uint16_t>((block->fixed.product_version_ms >> 16) & 0xFF);
    info.minor = static_cast<std::uint16_t>(block->fixed.product_version_ms & 0xFF);
    info.build = static_cast<std::uint16_t>(block->fixed.product_version_ls >> 16);
    return info;
}

const std::u16string& contact_info() {
    static const std::u16string value = MakeProductTitle(program_sources());
    return value;
}

const std::u16string& expansion_title() {
    // Calls contact_info() while this static is being set up. That function must not call back
    // here, since entering a static's initialisation again from within itself is undefined.
    static const std::u16string value = MakeExpansionTitle(program_sources(), contact_info());
    return value;
}

const std::u16string& brand() {
    static const std::u16string value = MakeBrand(program_sources());
    return value;
}

const std::u16string& product_info() {
    static const std::u16string value = MakeProductName(program_sources(), contact_info());
    return value;
}

const std::vector<web_link_t>& web_links() {
    static const std::vector<web_link_t> value = MakeWebLinks(GetDocument());
    return value;
}

const std::u16string& support_address() {
    static const std::u16string value = MakeSupportAddress(GetDocument());
    return value;
}

about_info_t GetAboutInfo() { return MakeAboutInfo(&ProgramVersionBlock(), CurrentLangId()); }

std::u16string GetVersionString(const char16_t* name) {
    // The name becomes a string view below, which must not be built from a null pointer.
    if (!name) return {};
    return QueryVersionString(&ProgramVersionBlock(), CurrentLangId(), name);
}

}  // namespace UiText

const std::u16string& GetModulePathCached() {
    static const std::u16string path = platform::path::to_game(platform::folders::program_path());
    return path;
}

const std::u16string& SplitModuleFileName() {
    // stem() removes only the last extension, so "app.v2.exe" gives "app.v2".
    static const std::u16string name = platform::path::to_game(platform::folders::program_path().stem());
    return name;
}
