// The parameters of the framework's dialogs: what an opener hands to the
// notice, the yes/no and the count dialog inside the result pair it pushes
// (ui_states.h). Each starts with a keep list, objects that must live as
// long as the dialog. The openers fill them in; the dialogs only read them,
// so a copy (taken when the dialog is opened) shares the texts and objects
// of the original and clones a count callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "olib/shared_string.h"
#include "ui/battle_texts.h"
#include "ui/bridge.h"

namespace orvik::UI {

// Objects held alive by whoever holds the list.
using keep_list_t = std::vector<std::shared_ptr<const void>>;

// The answer that means "no answer" (a dialog left by a plain cancel), and
// the default no/cancel answer of the yes/no and count dialogs.
inline constexpr RESPONSE_ID response_none = static_cast<RESPONSE_ID>(0x80000001u);
inline constexpr RESPONSE_ID response_no = static_cast<RESPONSE_ID>(0x80000000u);

// The yes and no labels of the interface texts (interface_text_group).
inline constexpr std::int32_t text_id_yes = 15;
inline constexpr std::int32_t text_id_no = 16;

// Palette entries of the default text palette the dialogs colour with.
inline constexpr std::size_t palette_label = 0;
inline constexpr std::size_t palette_value = 1;

// The notice's separators: each "/" or line feed ends a line.
inline constexpr char16_t line_separator_slash = u'/';
inline constexpr char16_t line_separator_feed = u'\n';

// The lines of a text split at its separators. Every piece before a
// separator is a line, an empty piece an empty (null) line; after the last
// separator only a non-empty rest adds a line, so "a/" is one line. A text
// without a separator is one line that shares the given string's block; an
// empty text gives one empty line.
std::vector<shared_wstring_t> split_text_lines(const shared_wstring_t& text);

// The notice: its lines (the last one labels the button), their colour,
// where it stands and the answer it gives whichever way it is left.
struct notice_param_t {
    static constexpr float default_vertical_position = 0.5f;
    static constexpr RESPONSE_ID default_response = static_cast<RESPONSE_ID>(1);

    // The interface text of group 0 with the id, split; a missing text is
    // one empty line.
    explicit notice_param_t(std::int32_t text_id);
    // The text, split.
    explicit notice_param_t(const shared_wstring_t& text);

    std::vector<shared_wstring_t> lines;
    // Entry 1 of the default text palette (white).
    std::uint32_t colour;
    // 0 the top of the screen, 1 the bottom; 0.5 leaves the menu centred.
    float vertical_position = default_vertical_position;
    RESPONSE_ID response = default_response;
    // The notice takes these into its exit keep list.
    keep_list_t keep_list;
};

// The yes/no question: a yes row and a no button, each answering the
// number the opener chose. Texts missing from the battle texts are empty.
struct yes_no_param_t {
    // The question as given; yes and no labelled with the interface texts.
    yes_no_param_t(const shared_wstring_t& question, RESPONSE_ID yes_response,
                   RESPONSE_ID no_response = response_no);
    // The question is the interface text of group 0 with the id; the no
    // answer is response_no.
    yes_no_param_t(std::int32_t question_text_id, RESPONSE_ID yes_response);

    keep_list_t keep_list;
    std::uint32_t question_colour;  // palette entry 0
    shared_wstring_t question;
    RESPONSE_ID yes_response;
    std::uint32_t yes_colour;  // palette entry 1
    shared_wstring_t yes_text;
    RESPONSE_ID no_response;
    std::uint32_t no_colour;  // palette entry 1
    shared_wstring_t no_text;
    // The row the cursor starts on.
    std::int32_t cursor = 0;
};

// The yes/no/cancel question: yes and no rows and a cancel button, each
// answering the number the opener put in. The opener fills in every field
// and pushes it itself, inside a result pair (device, parameter), for
// event 3; nothing makes one from the interface texts.
struct yes_no_cancel_param_t {
    // Openers are expected to set every field; this only gives the fields
    // a safe start so that nothing is left indeterminate. The values are
    // our own choice: colours as the yes/no parameter's (the cancel text in
    // the back row's entry 7), no texts, cursor 0, and both answers
    // response_none, which the dialog turns into response_no, so a
    // parameter nobody filled in answers no whichever way it is left.
    yes_no_cancel_param_t();

    // The cancel button's default colour: the back row's palette entry.
    static constexpr std::size_t palette_cancel = 7;

    keep_list_t keep_list;
    std::uint32_t question_colour;
    shared_wstring_t question;
    RESPONSE_ID yes_response;
    std::uint32_t yes_colour;
    shared_wstring_t yes_text;
    RESPONSE_ID no_response;
    std::uint32_t no_colour;
    shared_wstring_t no_text;
    std::uint32_t cancel_colour;
    shared_wstring_t cancel_text;
    // The row the cursor starts on.
    std::int32_t cursor = 0;
};

// The count: a number between the minimum and the maximum, shown as a small
// list at a design position; the chosen number is the answer.
struct count_param_t {
    // Told the number under the cursor while it moves, or
    // count_no_number on the back row: 32 bits, so that no number can be
    // taken for it.
    using highlight_callback_t = std::function<void(std::uint32_t number)>;
    static constexpr std::uint32_t count_no_number = 0x80000000u;

    struct position_t {
        float x = 0.0f;
        float y = 0.0f;
    };

    // Every number width counts half a text cell per decimal digit.
    static constexpr float cells_per_digit = 0.5f;

    // The range 1 .. maximum; a maximum of 0 makes it 0 .. 1. The number
    // width follows the digits of the maximum as given (0 has one digit).
    count_param_t(position_t position, std::uint16_t maximum);

    keep_list_t keep_list;
    position_t position;
    std::uint16_t minimum;
    std::uint16_t maximum;
    // Width of the number column in text cells.
    float number_width;
    // The minimum; the dialog does not read it.
    std::uint16_t initial_value;
    // Shown after each number when set.
    shared_wstring_t suffix;
    // Empty: nobody is told.
    highlight_callback_t highlight_callback;
};

}  // namespace orvik::UI
