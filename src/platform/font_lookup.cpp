// Finding faces through fontconfig, and the caches of matches and opened
// faces.
#include "platform/font.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include <fontconfig/fontconfig.h>

#include "platform/text.h"

namespace platform::font {

namespace {

// fontconfig is set up once and then asked under one lock.
std::mutex& fc_mutex() {
    // A function-local static, built on first use, so callers in other static initialisers find it
    // ready.
    static std::mutex m;
    return m;
}

bool fc_ready() {
    // Runs FcInit on the first call and keeps the answer: a failed start is not tried again. The
    // callers hold the fontconfig lock.
    static const bool ready = FcInit() == FcTrue;
    return ready;
}

// Borrows the string's bytes without copying. A temporary passed here lives to the end of the full
// expression, which is long enough because fontconfig copies strings added to a pattern.
const FcChar8* fc_text(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// The generic family that stands for the pitch and family bits, which
// fontconfig's own rules turn into installed faces.
const char* generic_family(std::uint8_t pitch_and_family) {
    // Fixed pitch outranks the family bits: 0x11, fixed pitch with FF_ROMAN, gives "monospace" and
    // not "serif".
    if ((pitch_and_family & 0x03) == FIXED_PITCH) return "monospace";
    switch (pitch_and_family & 0xF0) {
        case FF_ROMAN: return "serif";
        case FF_MODERN: return "monospace";
        case FF_SCRIPT: return "cursive";
        case FF_DECORATIVE: return "fantasy";
        default: return "sans-serif";
    }
}

// A pattern can hold several family names, for instance one for each language. The strings belong
// to the pattern, so they are copied to outlast it.
std::vector<std::string> family_values(FcPattern* p) {
    std::vector<std::string> out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(s));
    return out;
}

// The pattern of a description; a family, when given, comes first and
// binds strongly, the generic one after it.
FcPattern* make_pattern(const description_t& d, bool with_family, const FcCharSet* needs) {
    // The caller destroys the result. A null return means that fontconfig could not allocate the
    // pattern.
    FcPattern* p = FcPatternCreate();
    if (!p) return nullptr;
    if (with_family && !d.family.empty()) FcPatternAddString(p, FC_FAMILY, fc_text(text::utf16_to_utf8(d.family)));
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic_family(d.pitch_and_family)));
    // Unset or negative weights become 400 and the top is 1000. fontconfig has a scale of its own,
    // so the value is converted: 400 becomes 80 and 700 becomes 200.
    const int weight = d.weight <= 0 ? FW_NORMAL : std::min(d.weight, 1000);
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(p, FC_SLANT, d.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (auto lang = charset_language(d.charset); !lang.empty())
        FcPatternAddString(p, FC_LANG, fc_text(std::string(lang)));
    if (needs) FcPatternAddCharSet(p, FC_CHARSET, needs);
    // FcFontMatch expects both substitutions to have run, the configured rules first and the
    // defaults for what is still unset after them.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

// The outcome of a match as plain copies, with no pointer into fontconfig, so it can be cached and
// used after the pattern is destroyed and the lock dropped.
struct found_t {
    std::string file;
    int index = 0;
    std::u16string family;
    bool substituted = false;
};

bool covers_language(FcPattern* m, std::string_view lang) {
    if (lang.empty()) return true;
    // Owned by the pattern, so it is not freed here. A face that has the language for another
    // territory still counts as covering it.
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(m, FC_LANG, 0, &langs) != FcResultMatch) return true;  // says nothing: take it
    return FcLangSetHasLang(langs, fc_text(std::string(lang))) != FcLangDifferentLang;
}

bool holds(FcPattern* m, char32_t c) {
    FcCharSet* set = nullptr;
    // Unlike covers_language, a pattern that gives no character set counts as a no, since the
    // caller needs the glyph to be there.
    return FcPatternGetCharSet(m, FC_CHARSET, 0, &set) == FcResultMatch && FcCharSetHasChar(set, c);
}

// One match; the asked family wins only when it is installed and covers
// the charset's language: the charset outranks the name, as Windows' font
// mapper has it. Caller holds the fontconfig lock.
status_t match(const description_t& d, const char32_t* needs, found_t& out) {
    if (!fc_ready()) return status_t::no_match;
    // Used by both runs below and released once after them; null when no particular character is
    // wanted.
    FcCharSet* set = nullptr;
    if (needs) {
        set = FcCharSetCreate();
        if (!set) return status_t::no_match;
        FcCharSetAddChar(set, *needs);
    }
    const std::string asked = text::utf16_to_utf8(d.family);
    const auto lang = charset_language(d.charset);

    // Builds a pattern, matches it and notes whether the face answers to the asked name. The
    // caller owns the returned pattern. The name has to be compared because FcFontMatch gives the
    // nearest face it has, even when the family is not installed.
    auto run = [&](bool with_family, bool& asked_taken) -> FcPattern* {
        asked_taken = false;
        FcPattern* p = make_pattern(d, with_family, set);
        if (!p) return nullptr;
        FcResult result = FcResultNoMatch;
        FcPattern* m = FcFontMatch(nullptr, p, &result);
        FcPatternDestroy(p);
        if (!m) return nullptr;
        if (!asked.empty())
            for (const auto& f : family_values(m))
                if (FcStrCmpIgnoreCase(fc_text(f), fc_text(asked)) == 0) asked_taken = true;
        return m;
    };

    bool asked_taken = false;
    FcPattern* m = run(true, asked_taken);
    // The named family was found but cannot serve: say, a Latin-only face asked for with
    // SHIFTJIS_CHARSET, whose language is "ja". The second run leaves the name out, so the
    // language and the generic family decide, and it sets asked_taken afresh.
    if (m && asked_taken && (!covers_language(m, lang) || (needs && !holds(m, *needs)))) {
        FcPatternDestroy(m);
        m = run(false, asked_taken);
    }
    if (set) FcCharSetDestroy(set);
    if (!m) return status_t::no_match;

    status_t status = status_t::ok;
    FcChar8* file = nullptr;
    int index = 0;
    // The nearest match need not hold the wanted character, even after the second run, so it is
    // tested once more before it is accepted.
    if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch || (needs && !holds(m, *needs))) {
        status = status_t::no_match;
    } else {
        // Stays 0, the first face of the file, when the pattern gives no index.
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        out.file = reinterpret_cast<const char*>(file);
        out.index = index;
        out.substituted = !asked.empty() && !asked_taken;
        // The name it answers to: the asked one as the face spells it, else
        // its first (English) family name.
        const auto names = family_values(m);
        std::string name = names.empty() ? std::string() : names.front();
        if (asked_taken)
            for (const auto& f : names)
                if (FcStrCmpIgnoreCase(fc_text(f), fc_text(asked)) == 0) name = f;
        out.family = text::utf8_to_utf16(name);
    }
    // file points into this pattern, so it is destroyed after the copies are made.
    FcPatternDestroy(m);
    return status;
}

// Matches are cached by what decides them.
using match_key_t = std::tuple<std::u16string, std::int32_t, bool, std::uint8_t, std::uint8_t>;

match_key_t key_of(const description_t& d) {
    // Height and quality are left out because make_pattern does not read them: sizes of one
    // description share a match. Lowering the ASCII letters lets "Arial" and "ARIAL" share one as
    // well.
    return {text::to_lower_ascii(d.family), d.weight, d.italic, d.charset, d.pitch_and_family};
}

// One lock guards both maps. The faces map holds strong references, so an opened face stays until
// clear_caches even when no font uses it.
struct caches_t {
    std::mutex mutex;
    std::map<match_key_t, found_t> matches;
    std::map<std::pair<std::string, int>, face_ptr> faces;
};

caches_t& caches() {
    static caches_t c;
    return c;
}

// Opens the face of a match and fills out only when that worked. Callers must not hold the cache
// lock, since open_face takes that same non-recursive mutex.
status_t take(const found_t& found, match_t& out) {
    match_t m;
    if (auto s = open_face(found.file, found.index, m.face); s != status_t::ok) return s;
    m.family = found.family;
    m.substituted = found.substituted;
    out = std::move(m);
    return status_t::ok;
}

}  // namespace

std::string_view charset_language(std::uint8_t charset) {
    switch (charset) {
        case ANSI_CHARSET: return "en";
        case SHIFTJIS_CHARSET: return "ja";
        case HANGUL_CHARSET:
        case JOHAB_CHARSET: return "ko";
        case GB2312_CHARSET: return "zh-cn";
        case CHINESEBIG5_CHARSET: return "zh-tw";
        case GREEK_CHARSET: return "el";
        case TURKISH_CHARSET: return "tr";
        case VIETNAMESE_CHARSET: return "vi";
        case HEBREW_CHARSET: return "he";
        case ARABIC_CHARSET: return "ar";
        case BALTIC_CHARSET: return "lt";
        case RUSSIAN_CHARSET: return "ru";
        case THAI_CHARSET: return "th";
        case EASTEUROPE_CHARSET: return "pl";
        default: return "";
    }
}

status_t open_face(const std::string& file, int index, face_ptr& out) {
    auto& c = caches();
    // Held through the load, so two threads that ask for the same face get one face_t. The
    // library's lock is taken inside this one, and clear_caches keeps the same order when it
    // closes faces.
    std::lock_guard lock(c.mutex);
    // The index is part of the key because a font collection holds several faces in one file.
    const auto key = std::make_pair(file, index);
    if (auto it = c.faces.find(key); it != c.faces.end()) {
        out = it->second;
        return status_t::ok;
    }
    face_ptr face;
    // A failure returns before anything is stored, so the next call tries the file again.
    if (auto s = face_t::load(file, index, face); s != status_t::ok) return s;
    c.faces.emplace(key, face);
    out = std::move(face);
    return status_t::ok;
}

// Goes from the cached match, or a fresh one from fontconfig, to an open face. The cache lock and
// the fontconfig lock are taken in turn and not nested, so a slow match does not hold up threads
// whose answer is cached.
status_t lookup(const description_t& d, match_t& out) {
    auto& c = caches();
    const auto key = key_of(d);
    found_t found;
    bool cached = false;
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.matches.find(key); it != c.matches.end()) {
            found = it->second;
            cached = true;
        }
    }
    if (!cached) {
        std::lock_guard lock(fc_mutex());
        if (auto s = match(d, nullptr, found); s != status_t::ok) return s;
    }
    if (auto s = take(found, out); s != status_t::ok) return s;
    // Stored only after the face has opened, so a match whose file fails is looked up again next
    // time. If another thread stored the same key meanwhile, its entry stays.
    if (!cached) {
        std::lock_guard lock(c.mutex);
        c.matches.emplace(key, found);
    }
    return status_t::ok;
}

// The result is not kept in the match cache, whose key has no room for the character; the face
// itself still comes from the cache of opened faces.
status_t lookup_for_character(const description_t& d, char32_t c, match_t& out) {
    found_t found;
    {
        std::lock_guard lock(fc_mutex());
        if (auto s = match(d, &c, found); s != status_t::ok) return s;
    }
    return take(found, out);
}

namespace {

// The family names of every installed scalable face, or of those of one
// family when a name is given. Caller holds the fontconfig lock.
std::vector<std::string> listed_families(const std::string* family) {
    std::vector<std::string> out;
    if (!fc_ready()) return out;
    FcPattern* p = FcPatternCreate();
    // The null pointer ends the variable argument list; the cast gives it the pointer type that
    // the call reads.
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    if (p) {
        FcPatternAddBool(p, FC_SCALABLE, FcTrue);
        if (family) FcPatternAddString(p, FC_FAMILY, fc_text(*family));
    }
    // Either allocation may have failed; the listing is then empty and whatever was made is still
    // released below.
    FcFontSet* fonts = (p && os) ? FcFontList(nullptr, p, os) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont; ++i)
        for (auto& f : family_values(fonts->fonts[i])) out.push_back(std::move(f));
    if (fonts) FcFontSetDestroy(fonts);
    if (os) FcObjectSetDestroy(os);
    if (p) FcPatternDestroy(p);
    return out;
}

}  // namespace

bool family_installed(std::u16string_view family) {
    // Without this an empty name would go into the listing pattern as a family.
    if (family.empty()) return false;
    const std::string name = text::utf16_to_utf8(family);
    std::lock_guard lock(fc_mutex());
    // The listing folds blanks as well as case; the platform's names did not.
    const auto names = listed_families(&name);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& f) { return FcStrCmpIgnoreCase(fc_text(f), fc_text(name)) == 0; });
}

std::vector<std::u16string> installed_families() {
    std::vector<std::u16string> out;
    {
        std::lock_guard lock(fc_mutex());
        for (const auto& f : listed_families(nullptr)) out.push_back(text::utf8_to_utf16(f));
    }
    // Each face of a family lists its name again, and unique drops neighbours only, so the sort
    // has to come first. The order is by UTF-16 code unit, not by any language's rules.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Lists the faces straight from fontconfig under its lock and sorts them once the lock is dropped.
// Nothing is opened or cached, so each call sees the present listing.
std::vector<style_entry_t> family_styles(std::u16string_view family) {
    std::vector<style_entry_t> out;
    if (family.empty()) return out;
    const std::string name = text::utf16_to_utf8(family);
    {
        std::lock_guard lock(fc_mutex());
        if (!fc_ready()) return out;
        FcPattern* p = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_STYLE, FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr));
        if (p) {
            FcPatternAddBool(p, FC_SCALABLE, FcTrue);
            FcPatternAddString(p, FC_FAMILY, fc_text(name));
        }
        FcFontSet* fonts = (p && os) ? FcFontList(nullptr, p, os) : nullptr;
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcPattern* f = fonts->fonts[i];
            style_entry_t entry;
            FcChar8* style = nullptr;
            if (FcPatternGetString(f, FC_STYLE, 0, &style) == FcResultMatch && style)
                entry.style = text::utf8_to_utf16(reinterpret_cast<const char*>(style));
            // The values that stand when a pattern does not give a plain integer for them: the
            // getters leave their argument alone on failure.
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(f, FC_SLANT, 0, &slant);
            // Back from fontconfig's scale to that of FW_*, so 80 becomes 400 and 200 becomes 700.
            entry.weight = FcWeightToOpenType(weight);
            // Oblique counts as italic, as any slant but roman does.
            entry.italic = slant != FC_SLANT_ROMAN;
            out.push_back(std::move(entry));
        }
        if (fonts) FcFontSetDestroy(fonts);
        if (os) FcObjectSetDestroy(os);
        if (p) FcPatternDestroy(p);
    }
    std::sort(out.begin(), out.end(), [](const style_entry_t& a, const style_entry_t& b) {
        // false sorts before true, so at equal weight the upright face comes before the slanted
        // one.
        return std::tie(a.weight, a.italic, a.style) < std::tie(b.weight, b.italic, b.style);
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const style_entry_t& a, const style_entry_t& b) { return a.style == b.style; }),
              out.end());
    return out;
}

// Lets later lookups ask fontconfig again. A face that a font still holds lives on through its
// shared_ptr, but it has left the cache: opening the same file and index again makes a second
// face_t.
void clear_caches() {
    auto& c = caches();
    std::lock_guard lock(c.mutex);
    c.matches.clear();
    c.faces.clear();
}

}  // namespace platform::font
