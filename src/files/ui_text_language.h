// What the interface texts and fonts take from the current language: the
// name of its pack, its language id and its fonts, read from the language
// settings chosen at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/language.h"
#include "files/ui_fonts.h"

namespace UiText {

// "lang_" and the language tag: the base name of the pack file.
const std::u16string& CurrentPackName();
// The language id, for the version-block queries.
std::uint16_t CurrentLangId();
// The character set, the font switches and the role lists of the current
// language, made on first use.
const language_fonts_t& CurrentLanguageFonts();

// A language's candidates with their faces in UTF-16.
std::vector<font_spec_t> FontSpecs(const std::vector<INTERNATIONAL::FontCandidate>& list);
// The first candidate of a language's list, or the default spec.
font_spec_t FirstFontSpec(const std::vector<INTERNATIONAL::FontCandidate>& list);
// The role lists through the language's accessors, with the character set
// and switches of the language.
language_fonts_t LanguageFonts(const INTERNATIONAL::LocalizeInfo& lists, std::uint8_t charset, bool monomessage,
                               bool monointerfacem, bool condensedinterfacep);

}  // namespace UiText
