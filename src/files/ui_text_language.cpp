/*
 * Hands the text and font code what it needs from the settings that GetLocalizeInfo returns. The
 * pack name and language id are read afresh at each call, while the font lists, with their faces
 * turned into UTF-16, are built once and kept.
 */
#include "files/ui_text_language.h"

#include "files/ui_text_tables.h"

namespace UiText {

const std::u16string& CurrentPackName() { return INTERNATIONAL::GetLocalizeInfo().overlay_folder; }

std::uint16_t CurrentLangId() { return INTERNATIONAL::GetLocalizeInfo().langid; }

std::vector<font_spec_t> FontSpecs(const std::vector<INTERNATIONAL::FontCandidate>& list) {
    std::vector<font_spec_t> specs;
    specs.reserve(list.size());
    // The specs match the candidates one for one and in order, even where ToWide gives an empty
    // face name.
    for (const auto& c : list) specs.push_back(font_spec_t{ToWide(c.face), c.weight, c.scale});
    return specs;
}

font_spec_t FirstFontSpec(const std::vector<INTERNATIONAL::FontCandidate>& list) {
    if (list.empty()) return {};
    return font_spec_t{ToWide(list.front().face), list.front().weight, list.front().scale};
}

language_fonts_t LanguageFonts(const INTERNATIONAL::LocalizeInfo& lists, std::uint8_t charset, bool monomessage,
                               bool monointerfacem, bool condensedinterfacep) {
    language_fonts_t f;
    f.charset = charset;
    f.monomessage = monomessage;
    f.monointerfacem = monointerfacem;
    f.condensedinterfacep = condensedinterfacep;
    f.proportional = FontSpecs(lists.GetProportionalFonts());
    f.dialogbox = FontSpecs(lists.GetDialogBoxFonts());
    f.condensed = FontSpecs(lists.GetCondensedFonts());
    f.traditional = FontSpecs(lists.GetTraditionalFonts());
    f.monospace = FontSpecs(lists.GetMonospaceFonts());
    f.monospace_wo_anti = FontSpecs(lists.GetMonospaceNoAntialiasFonts());
    f.console = FontSpecs(lists.GetConsoleFonts());
    f.monostep = FontSpecs(lists.GetMonostepFonts());
    return f;
}

const language_fonts_t& CurrentLanguageFonts() {
    // Initialised once, even when several threads make the first call together. A change of the
    // language settings after that does not reach these fonts.
    static const language_fonts_t fonts = [] {
        const INTERNATIONAL::LocalizeInfoEx& info = INTERNATIONAL::GetLocalizeInfo();
        return LanguageFonts(info, info.charset, info.monomessage, info.monointerfacem, info.condensedinterfacep);
    }();
    return fonts;
}

}  // namespace UiText
