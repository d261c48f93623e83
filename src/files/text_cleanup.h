// Clean-up of text typed or received from outside before the program shows,
// stores or sends it: uniform line ends, unprintable characters removed,
// control characters and broken code units dropped, names mapped and
// brought into Unicode normalisation form C.
#pragma once

#include <cstdint>
#include <string>

namespace TRANS_CODE {

// What the sanitising functions removed, one bit per kind.
inline constexpr std::uint32_t removed_variation_selector = 0x1;
inline constexpr std::uint32_t removed_emoji = 0x2;
inline constexpr std::uint32_t removed_zero_width_joiner = 0x4;
inline constexpr std::uint32_t removed_tag = 0x8;
inline constexpr std::uint32_t removed_control = 0x10;
inline constexpr std::uint32_t removed_invalid = 0x20;  // broken code unit, U+FFFD or a noncharacter
inline constexpr std::uint32_t removed_everything = 0x80000000u;  // the input was not empty and nothing was kept

struct SanitizedText {
    std::u16string text;
    std::uint32_t flags = 0;
};

// Every CR LF, lone CR and lone LF written as CR LF. length -1: zero-terminated.
std::u16string NormalizeLineEnds(const char16_t* text, std::int32_t length);

// The printable grapheme clusters of the text; unprintable white space
// becomes one space, anything else unprintable is dropped.
std::u16string ConvertWide(const char16_t* text, std::int32_t length);

// Control characters, U+FFFD, noncharacters and unpaired high surrogates
// removed; CR LF and a lone CR become LF. length in code units.
SanitizedText SanitizeText(const char16_t* text, std::int32_t length);
// The same, and emoji, pictographs, variation selectors, zero-width joiners
// and tag characters removed as well.
SanitizedText SanitizeTextWithoutEmoji(const char16_t* text, std::int32_t length);
// The form the system's text display can show, for a zero-terminated text.
SanitizedText SanitizeForPlatform(const char16_t* text);

// Each character of the text found in from is replaced by the character at
// the same place in to (kept when to is shorter); then NFC.
std::u16string MapCharacters(const char16_t* text, std::int32_t length, const char16_t* from, const char16_t* to);
// MapCharacters with the language's name-mapping pair of interface texts.
std::u16string MapNameCharacters(const char16_t* text, std::int32_t length);

// Where MapNameCharacters finds its two sets: a lookup of the numbered
// "system" interface texts (241: from, 242: to), installed by the interface
// text tables. Without one both sets are empty, as the built-in English
// texts have them, and names are only normalised.
using system_text_lookup_t = const char16_t* (*)(unsigned index);
void SetNameMappingTexts(system_text_lookup_t lookup);

}  // namespace TRANS_CODE
