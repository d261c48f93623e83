#include "files/ui_text_language.h"

namespace UiText {

const std::u16string& CurrentPackName() {
    static const std::u16string name = u"lang_en-US";
    return name;
}

std::uint16_t CurrentLangId() { return 1033; }

const language_fonts_t& CurrentLanguageFonts() {
    static const language_fonts_t fonts = [] {
        language_fonts_t f;
        f.condensed = f.dialogbox = {font_spec_t{u"Segoe UI"}};
        f.proportional = {font_spec_t{u"Verdana"}};
        f.traditional = {font_spec_t{u"Georgia"}};
        f.monospace = f.console = {font_spec_t{u"Lucida Console"}};
        return f;
    }();
    return fonts;
}

}  // namespace UiText
