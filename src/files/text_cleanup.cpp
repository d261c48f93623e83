/*
 * Cleans text in several independent ways: it unifies line ends, keeps printable clusters, strips
 * characters by kind while recording what went, and swaps characters by position before composing
 * them. Character classes and normalisation come from ICU when it can be had; without it the
 * classes fall back on built-in ranges, and normalisation leaves the text alone. The name mapping
 * reads its two sets through a lookup held in an atomic, which has to be installed before names
 * are mapped for the sets to have any effect.
 */
#include "files/text_cleanup.h"

#include <atomic>

#include "files/grapheme.h"
#include "platform/icu_runtime.h"
#include "platform/text.h"

namespace TRANS_CODE {

namespace icu = platform::icu;

namespace {

constexpr char16_t cr = 13;
constexpr char16_t lf = 10;
constexpr unsigned name_map_from_text = 241;
constexpr unsigned name_map_to_text = 242;

// Atomic, so that the lookup can be installed while other threads are mapping names.
std::atomic<system_text_lookup_t> name_map_lookup{nullptr};

std::int32_t measure(const char16_t* text, std::int32_t length) {
    // Any negative length means zero-terminated. A given length is taken as it is, so zeros inside
    // the text count as characters.
    if (length >= 0) return length;
    std::int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The classification the runtime library gives without ICU, independent of
// the process locale: everything is printable except the controls and the
// surrogate and noncharacter units.
bool plain_is_print(std::uint32_t c) {
    if (c > 0xFFFE) return true;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE;
}

bool plain_is_space(std::uint32_t c) {
    if (c >= 0xFFFF) return false;
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// ICU's answer replaces the built-in one entirely, so a character may be classed differently on a
// system without ICU.
bool is_print(std::uint32_t c) {
    const icu::char_classes_t& cc = icu::char_classes();
    return cc.available() ? cc.is_print(static_cast<std::int32_t>(c)) != 0 : plain_is_print(c);
}

bool is_space(std::uint32_t c) {
    const icu::char_classes_t& cc = icu::char_classes();
    return cc.available() ? cc.is_space(static_cast<std::int32_t>(c)) != 0 : plain_is_space(c);
}

// The mask catches the last two code points of every plane at once: 0x1FFFE and 0x1FFFF both leave
// 0xFFFE.
bool is_noncharacter(std::uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// The emoji-related bit of a code point, or 0 to keep it.
std::uint32_t emoji_bit(std::uint32_t c) {
    // A joined emoji sequence is judged one code point at a time: each figure sets removed_emoji,
    // and each U+200D between them sets removed_zero_width_joiner.
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return removed_variation_selector;
    if (c == 0x200D) return removed_zero_width_joiner;
    if (c >= 0xE0000 && c <= 0xE007F) return removed_tag;
    if ((c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F300 && c <= 0x1FAFF) ||
        (c >= 0x1F000 && c <= 0x1F02F))
        return removed_emoji;
    return 0;
}

SanitizedText sanitize(const char16_t* text, std::int32_t length, bool without_emoji) {
    SanitizedText r;
    // Returns without flags, so that removed_everything is kept for input that had something to
    // lose.
    if (!text || length <= 0) return r;
    // The result cannot outgrow the input, since a unit gives at most one unit and a pair at most
    // two.
    r.text.reserve(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        const char16_t u = text[i];
        std::uint32_t cp = u;
        if (u == cr) {
            // Steps over the LF of a CR LF, which would otherwise give a second line end.
            if (i + 1 < length && text[i + 1] == lf) ++i;
            cp = lf;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000u + ((static_cast<std::uint32_t>(u) - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
                ++i;
            } else {
                r.flags |= removed_invalid;
                continue;
            }
        }
        if (cp == 0xFFFD) {
            r.flags |= removed_invalid;
            continue;
        }
        // LF is the only control that survives; a tab is dropped, not turned into a space.
        if ((cp < 0x20 && cp != lf) || (cp >= 0x7F && cp <= 0x9F)) {
            r.flags |= removed_control;
            continue;
        }
        if (is_noncharacter(cp)) {
            r.flags |= removed_invalid;
            continue;
        }
        if (without_emoji) {
            if (const std::uint32_t bit = emoji_bit(cp)) {
                r.flags |= bit;
                continue;
            }
        }
        // A lone low surrogate is kept as it came.
        if (cp < 0x10000)
            r.text.push_back(static_cast<char16_t>(cp));
        else
            platform::text::append_code_point(r.text, static_cast<char32_t>(cp));
    }
    if (r.text.empty()) r.flags |= removed_everything;
    return r;
}

// NFC through the system's normaliser; the text as it is when that cannot
// be had or fails, so that nothing is lost.
std::u16string normalize_nfc(std::u16string text) {
    const icu::normalization_t& n = icu::normalization();
    if (text.empty() || !n.available()) return text;
    icu::error_t st = icu::zero_error;
    const icu::normalizer2_t* nfc = n.nfc_instance(&st);
    if (icu::is_failure(st) || !nfc) return text;
    const auto length = static_cast<std::int32_t>(text.size());
    // With no buffer the call reports the length it needs along with an overflow error, so that
    // one error is the expected outcome here.
    const std::int32_t need = n.normalize(nfc, text.data(), length, nullptr, 0, &st);
    if (icu::is_failure(st) && st != icu::buffer_overflow_error) return text;
    std::u16string out(static_cast<std::size_t>(need) + 2, u'\0');
    // ICU functions return at once when handed a code that already shows failure, so the overflow
    // must be cleared before the real call.
    st = icu::zero_error;
    const std::int32_t got = n.normalize(nfc, text.data(), length, out.data(), need + 2, &st);
    if (icu::is_failure(st) || got < 0) return text;
    out.resize(static_cast<std::size_t>(got));
    return out;
}

}  // namespace

std::u16string NormalizeLineEnds(const char16_t* text, std::int32_t length) {
    std::u16string out;
    if (!text) return out;
    const std::int32_t n = measure(text, length);
    // Leaves room for one lone line end in eight characters to grow; more of them only cost a
    // reallocation.
    out.reserve(static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 8);
    for (std::int32_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u == cr || u == lf) {
            if (u == cr && i + 1 < n && text[i + 1] == lf) ++i;
            out.push_back(cr);
            out.push_back(lf);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

std::u16string ConvertWide(const char16_t* text, std::int32_t length) {
    std::u16string out;
    if (!text) return out;
    GRAPHEME::ForEachSegment(text, length, [&](const GRAPHEME::SSEGMENT& s) {
        const GRAPHEME::base_code_point_t base = GRAPHEME::GetBaseCodePoint(text + s.begin, s.end - s.begin);
        // The base code point decides for its whole cluster, so combining marks stay or go with
        // their letter. A cluster without a usable base is dropped.
        if (platform::hr::failed(base.status)) return true;
        // Printable is tested first: by the built-in ranges U+0020 is printable and copied, while
        // a tab fails here, passes is_space and becomes a space.
        if (is_print(base.code_point))
            out.append(text + s.begin, text + s.end);
        else if (is_space(base.code_point))
            out.push_back(u' ');
        return true;
    });
    return out;
}

SanitizedText SanitizeText(const char16_t* text, std::int32_t length) { return sanitize(text, length, false); }

SanitizedText SanitizeTextWithoutEmoji(const char16_t* text, std::int32_t length) {
    return sanitize(text, length, true);
}

SanitizedText SanitizeForPlatform(const char16_t* text) {
    if (!text || !*text) return {};
    // Every system this runs on draws emoji, so they are kept.
    return SanitizeText(text, measure(text, -1));
}

std::u16string MapCharacters(const char16_t* text, std::int32_t length, const char16_t* from, const char16_t* to) {
    if (!text) return {};
    std::u16string mapped(text, static_cast<std::size_t>(measure(text, length)));
    if (mapped.empty()) return mapped;
    const std::u16string_view from_set = from ? std::u16string_view(from) : std::u16string_view();
    const std::u16string_view to_set = to ? std::u16string_view(to) : std::u16string_view();
    if (!from_set.empty()) {
        for (char16_t& c : mapped) {
            // Each unit is looked up once, by its original value, so replacements do not chain:
            // with from "ab" and to "bc", "a" becomes "b" and not "c". For a duplicate in from,
            // the first place counts.
            const std::size_t at = from_set.find(c);
            if (at != std::u16string_view::npos && at < to_set.size()) c = to_set[at];
        }
    }
    // Composing comes after the mapping, so that a replaced letter can still join with a mark that
    // follows it.
    return normalize_nfc(std::move(mapped));
}

std::u16string MapNameCharacters(const char16_t* text, std::int32_t length) {
    // Loaded once, so that both sets come from the same lookup even if another is installed
    // meanwhile.
    const system_text_lookup_t lookup = name_map_lookup.load();
    const char16_t* from = lookup ? lookup(name_map_from_text) : nullptr;
    const char16_t* to = lookup ? lookup(name_map_to_text) : nullptr;
    return MapCharacters(text, length, from, to);
}

void SetNameMappingTexts(system_text_lookup_t lookup) { name_map_lookup.store(lookup); }

}  // namespace TRANS_CODE
