// What the interface texts and fonts take from the current language: the
// name of its pack, its language id and its fonts. Read from the language
// settings chosen at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "files/ui_fonts.h"

namespace UiText {

// "lang_" and the language tag: the base name of the pack file.
const std::u16string& CurrentPackName();
// The language id, for the version-block queries.
std::uint16_t CurrentLangId();
// The character set, the font switches and the role lists.
const language_fonts_t& CurrentLanguageFonts();

}  // namespace UiText
