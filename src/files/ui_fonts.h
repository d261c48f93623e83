// Interface font descriptions: the dialog font and the sets of four
// descriptions (regular and bold, smoothed and not) that the text renderer,
// the message window, the menus and the settings pages take their fonts
// from. Each comes from the current language's font lists, is made on first
// use and is kept until the process ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace UiText {

// A logical font description with the fields of the platform's own.
struct logfont_t {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[32] = {};

    std::u16string_view face() const;
    friend bool operator==(const logfont_t&, const logfont_t&) = default;
};

inline constexpr std::uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr std::uint8_t NONANTIALIASED_QUALITY = 3;
inline constexpr std::uint8_t FIXED_PITCH = 0x01;
inline constexpr std::uint8_t VARIABLE_PITCH = 0x02;
inline constexpr std::uint8_t FF_SWISS = 0x20;
inline constexpr std::uint8_t FF_MODERN = 0x30;

struct font_desc_t {
    logfont_t logfont;
    std::int32_t flags = 0;  // read by the text renderer; 0, 1 or 2 here
    float scale = 0.0f;      // the consumers multiply the height by it when it is above 0
    friend bool operator==(const font_desc_t&, const font_desc_t&) = default;
};

// 0 regular, 1 bold, 2 and 3 the same without smoothing.
using font_set_t = std::array<font_desc_t, 4>;

// One candidate face with its weight and size factor.
struct font_spec_t {
    std::variant<std::monostate, const char16_t*, std::u16string> face;
    std::int32_t weight = 400;
    float scale = 1.0f;
};

// The face, or "" when there is none.
std::u16string_view FaceText(const font_spec_t& spec);

// Copies the face into lfFaceName. A face of 32 characters or more does not
// fit: it is refused, the name is left empty and the system chooses.
void SetFaceName(logfont_t& logfont, std::u16string_view face);

// Weights of the set: the spec's for 0 and 2, 300 more (within 100 to 900)
// for 1 and 3; primary for 0 and 1 (smoothed), secondary for 2 and 3.
font_set_t BuildFontSet(std::uint8_t charset, std::uint8_t pitch_and_family, std::int32_t flags,
                        const font_spec_t& primary, const font_spec_t& secondary);
font_set_t BuildFontSetFromSpec(std::uint8_t charset, std::uint8_t pitch_and_family, std::int32_t flags,
                                const font_spec_t& spec);
font_set_t BuildFontSetPair(std::uint8_t charset, const font_spec_t& primary, const font_spec_t& secondary);

// What the fonts take from a language: its character set, the three
// switches and the candidate lists of the eight font roles, faces in UTF-16.
struct language_fonts_t {
    std::uint8_t charset = 0;
    bool monomessage = false;
    bool monointerfacem = false;
    bool condensedinterfacep = true;
    std::vector<font_spec_t> proportional, dialogbox, condensed, traditional, monospace, monospace_wo_anti, console,
        monostep;
};

// The first candidate, or the default spec (no face, 400, 1.0).
font_spec_t FirstFontSpec(const std::vector<font_spec_t>& list);
font_set_t BuildFontSetFromList(std::uint8_t charset, std::uint8_t pitch_and_family, std::int32_t flags,
                                const std::vector<font_spec_t>& list);

// The sets and the dialog font of a language.
font_set_t MakeDefaultDialogFont();
font_set_t MakeLocalizedDialogFont(const language_fonts_t& language);
font_set_t MakeConsoleFont(const language_fonts_t& language);
font_set_t MakeProportionalListFont(const language_fonts_t& language);
font_set_t MakeProportionalFont(const language_fonts_t& language);
font_set_t MakeMessageFont(const language_fonts_t& language);
font_set_t MakeInterfaceFont(const language_fonts_t& language);
font_set_t MakeInterfaceFontP(const language_fonts_t& language);
font_desc_t MakeDialogBoxFont(const language_fonts_t& language);

// The non-empty "monostep" faces in order, and pointers to them ending with null.
using face_list_t = std::pair<std::vector<std::u16string>, std::vector<const char16_t*>>;
face_list_t MakeMonostepFaces(const language_fonts_t& language);

// The same for the current language, made on first use and kept.
const font_set_t& default_dialog_font();
const font_set_t& localized_dialog_font();
const font_set_t& console_font();
const font_set_t& proportional_list_font();
const font_set_t& proportional_font();
const font_set_t& message_font();
const font_set_t& interface_font();
const font_set_t& interface_font_p();
const font_desc_t& dialog_box_font();
const face_list_t& MonostepFaces();

}  // namespace UiText
