/*
 * Turns candidate font lists into logical font descriptions. A font builder takes the first
 * candidate of a role and describe() fills one description per variant, while the monostep list
 * keeps each non-empty face. The Make functions hold no state; the lower-case accessors and
 * MonostepFaces() keep their result in a local static. Their first call fixes the answer for the
 * process, so the current language must be settled before one that depends on it runs.
 */
#include "files/ui_fonts.h"

#include <algorithm>

#include "files/ui_text_language.h"

namespace UiText {

namespace {

constexpr std::size_t face_capacity = 32;  // lfFaceName, with its terminator

// The sum is taken in 64 bits so that a weight near the 32-bit limit cannot overflow before the
// clamp: 400 gives 700, while 700 gives 1000 and is held at 900.
std::int32_t bold_weight(std::int32_t weight) {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(weight) + 300, 100, 900);
}

// Fields not set here, the height among them, keep their zero defaults.
font_desc_t describe(std::uint8_t charset, std::uint8_t pitch_and_family, std::int32_t flags, const font_spec_t& spec,
                     std::int32_t weight, std::uint8_t quality) {
    font_desc_t d;
    d.logfont.lfWeight = weight;
    d.logfont.lfCharSet = charset;
    d.logfont.lfQuality = quality;
    d.logfont.lfPitchAndFamily = pitch_and_family;
    SetFaceName(d.logfont, FaceText(spec));
    d.flags = flags;
    d.scale = spec.scale;
    return d;
}

}  // namespace

// A name filling all 32 characters has no terminator, and the view then covers the whole array. It
// points into this object and must not outlive it.
std::u16string_view logfont_t::face() const {
    return std::u16string_view(lfFaceName, std::find(std::begin(lfFaceName), std::end(lfFaceName), u'\0') - lfFaceName);
}

// The view borrows the spec's string or the text its pointer refers to, so that text must outlive
// it. A null pointer and an unset face both read as empty.
std::u16string_view FaceText(const font_spec_t& spec) {
    if (const auto* p = std::get_if<const char16_t*>(&spec.face)) return *p ? std::u16string_view(*p) : u"";
    if (const auto* s = std::get_if<std::u16string>(&spec.face)) return *s;
    return u"";
}

void SetFaceName(logfont_t& logfont, std::u16string_view face) {
    // Clearing the whole array supplies the terminator and removes old characters, which the
    // memberwise comparison would otherwise see. For the same reason face must not be a view of
    // this array.
    std::fill(std::begin(logfont.lfFaceName), std::end(logfont.lfFaceName), u'\0');
    // The longest name that leaves room for the terminator has 31 characters.
    if (face.size() >= face_capacity) return;
    std::copy(face.begin(), face.end(), logfont.lfFaceName);
}

font_set_t BuildFontSet(std::uint8_t charset, std::uint8_t pitch_and_family, std::int32_t flags,
                        const font_spec_t& primary, const font_spec_t& secondary) {
    // Consumers pick by index, so the order is fixed. Weights 400 and 700 give 400, 700, 700 and
    // 900.
    return {describe(charset, pitch_and_family, flags, primary, primary.weight, ANTIALIASED_QUALITY),
            describe(charset, pitch_and_family, flags, primary, bold_weight(primary.weight), ANTIALIASED_QUALITY),
            describe(charset, pitch_and_family, flags, secondary, secondary.weight, NONANTIALIASED_QUALITY),
            describe(charset, pitch_and_family, flags, secondary, bold_weight(secondary.weight),
                     NONANTIALIASED_QUALITY)};
}

font_set_t BuildFontSetFromSpec(std::uint8_t charset, std::uint8_t pitch_and_family, std::int32_t flags,
                                const font_spec_t& spec) {
    return BuildFontSet(charset, pitch_and_family, flags, spec, spec);
}

font_set_t BuildFontSetPair(std::uint8_t charset, const font_spec_t& primary, const font_spec_t& secondary) {
    return BuildFontSet(charset, FF_MODERN, 0, primary, secondary);
}

font_spec_t FirstFontSpec(const std::vector<font_spec_t>& list) { return list.empty() ? font_spec_t{} : list.front(); }

font_set_t BuildFontSetFromList(std::uint8_t charset, std::uint8_t pitch_and_family, std::int32_t flags,
                                const std::vector<font_spec_t>& list) {
    return BuildFontSetFromSpec(charset, pitch_and_family, flags, FirstFontSpec(list));
}

// Reads no language data, so this set can be made before a language is chosen.
font_set_t MakeDefaultDialogFont() {
    return BuildFontSetFromSpec(0, 0, 1, font_spec_t{u"Arial", 400, 1.0f});
}

font_set_t MakeLocalizedDialogFont(const language_fonts_t& language) {
    const font_spec_t primary = FirstFontSpec(language.monospace);
    // Both branches pass the same charset, family and flags; only the unsmoothed pair changes,
    // falling back to the primary spec when its own list is empty.
    if (!language.monospace_wo_anti.empty())
        return BuildFontSetPair(language.charset, primary, FirstFontSpec(language.monospace_wo_anti));
    return BuildFontSetFromSpec(language.charset, FF_MODERN, 0, primary);
}

font_set_t MakeConsoleFont(const language_fonts_t& language) {
    return BuildFontSetFromList(language.charset, FIXED_PITCH | FF_MODERN, 0, language.console);
}

font_set_t MakeProportionalListFont(const language_fonts_t& language) {
    return BuildFontSetFromList(language.charset, VARIABLE_PITCH | FF_SWISS, 2, language.proportional);
}

font_set_t MakeProportionalFont(const language_fonts_t& language) {
    return BuildFontSetFromList(language.charset, VARIABLE_PITCH | FF_SWISS, 2, language.condensed);
}

font_set_t MakeMessageFont(const language_fonts_t& language) {
    return language.monomessage ? MakeLocalizedDialogFont(language) : MakeProportionalListFont(language);
}

font_set_t MakeInterfaceFont(const language_fonts_t& language) {
    return language.monointerfacem ? MakeLocalizedDialogFont(language) : MakeProportionalFont(language);
}

font_set_t MakeInterfaceFontP(const language_fonts_t& language) {
    return language.condensedinterfacep ? MakeProportionalFont(language) : MakeProportionalListFont(language);
}

font_desc_t MakeDialogBoxFont(const language_fonts_t& language) {
    const font_spec_t spec = FirstFontSpec(language.dialogbox);
    return describe(language.charset, VARIABLE_PITCH | FF_SWISS, 2, spec, spec.weight, ANTIALIASED_QUALITY);
}

face_list_t MakeMonostepFaces(const language_fonts_t& language) {
    face_list_t faces;
    for (const auto& spec : language.monostep)
        if (const std::u16string_view face = FaceText(spec); !face.empty()) faces.first.emplace_back(face);
    // Pointers are collected only after the last string is stored, because growing the vector
    // moves the strings and would invalidate earlier c_str() results. A copy of the finished pair
    // would still point at the original's strings.
    for (const auto& face : faces.first) faces.second.push_back(face.c_str());
    faces.second.push_back(nullptr);
    return faces;
}

const font_set_t& default_dialog_font() {
    static const font_set_t set = MakeDefaultDialogFont();
    return set;
}

const font_set_t& localized_dialog_font() {
    static const font_set_t set = MakeLocalizedDialogFont(CurrentLanguageFonts());
    return set;
}

const font_set_t& console_font() {
    static const font_set_t set = MakeConsoleFont(CurrentLanguageFonts());
    return set;
}

const font_set_t& proportional_list_font() {
    static const font_set_t set = MakeProportionalListFont(CurrentLanguageFonts());
    return set;
}

const font_set_t& proportional_font() {
    static const font_set_t set = MakeProportionalFont(CurrentLanguageFonts());
    return set;
}

// The chosen sets read their switch once and then keep pointing at the set
// chosen.
const font_set_t& message_font() {
    // Points at the shared set instead of building an equal one, so both accessors return the same
    // object.
    static const font_set_t* const chosen =
        CurrentLanguageFonts().monomessage ? &localized_dialog_font() : &proportional_list_font();
    return *chosen;
}

const font_set_t& interface_font() {
    static const font_set_t* const chosen =
        CurrentLanguageFonts().monointerfacem ? &localized_dialog_font() : &proportional_font();
    return *chosen;
}

const font_set_t& interface_font_p() {
    static const font_set_t* const chosen =
        CurrentLanguageFonts().condensedinterfacep ? &proportional_font() : &proportional_list_font();
    return *chosen;
}

const font_desc_t& dialog_box_font() {
    static const font_desc_t desc = MakeDialogBoxFont(CurrentLanguageFonts());
    return desc;
}

const face_list_t& MonostepFaces() {
    static const face_list_t faces = MakeMonostepFaces(CurrentLanguageFonts());
    return faces;
}

}  // namespace UiText
