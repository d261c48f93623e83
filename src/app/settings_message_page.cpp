/*
 * Runs the dialog page for message skipping, text speed, automatic feed, the message window's
 * colour and the message font. Free functions for fonts, presets, colour components and preview
 * text come first; the page, entered through MessagePageProc, builds on them. Slider and number
 * box changes go into the process settings at once, and a colour also passes through the page
 * state, which tells whether it has changed. A timer drives the text preview. Check boxes are read
 * back and the values stored when the page is destroyed, while a chosen font is stored
 * immediately.
 */
#include "app/settings_message_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>

#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings_dialog.h"
#include "app/settings_pages.h"
#include "app/shell_state.h"
#include "files/grapheme.h"
#include "files/language.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/log_stream.h"
#include "olib/scenario_services.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace shell {

namespace {

constexpr std::u16string_view message_font_prefix = u"MessageFont";

// Folds only A to Z, so the result does not depend on the user's locale. The length test comes
// first to keep name[i] in range.
bool starts_without_case(std::u16string_view name, std::u16string_view prefix) {
    if (name.size() < prefix.size()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(name[i]) != lower(prefix[i])) return false;
    return true;
}

// The first entry of message_font() counts as the language's default. StoreMessageFont compares
// with it to decide whether a choice needs storing.
const UiText::logfont_t& language_default_font() { return UiText::message_font()[0].logfont; }

}  // namespace

// Each language tag has a value of its own: a tag of "en" would give MessageFont_en. The tag is
// widened byte by byte, which suits ASCII tags.
std::u16string GetMessageFontValueName() {
    const std::string& tag = INTERNATIONAL::GetLocalizeInfo().tag;
    return std::u16string(message_font_prefix) + u"_" + std::u16string(tag.begin(), tag.end());
}

std::optional<UiText::logfont_t> StoredMessageFont() {
    UiText::logfont_t font;
    std::uint32_t size = 0;
    // The value is the raw structure, so its size is part of the test. A value of another length
    // counts as not stored, and CurrentMessageFont then falls back to the language's default.
    if (RegReadValue(section_main, GetMessageFontValueName(), font, &size) && size == message_font_value_bytes) return font;
    return std::nullopt;
}

UiText::logfont_t CurrentMessageFont() { return StoredMessageFont().value_or(language_default_font()); }

// The font comes by value, so clearing the style flags leaves the caller's copy alone. A choice
// that equals the language's default in weight and face is not written; the stored value is
// deleted instead. Height takes no part in the comparison, so a different height alone stores
// nothing.
bool StoreMessageFont(UiText::logfont_t font) {
    font.lfItalic = font.lfUnderline = font.lfStrikeOut = 0;
    const UiText::logfont_t& language_default = language_default_font();
    if (font.lfWeight == language_default.lfWeight && font.face() == language_default.face())
        return RegDeleteSettingValue(section_main, GetMessageFontValueName());
    return RegWriteValue(section_main, GetMessageFontValueName(), platform::registry::value_type_t::binary,
                         std::as_bytes(std::span<const UiText::logfont_t, 1>(&font, 1)));
}

// Goes by the prefix and not by the current language's name, so the fonts stored for other
// languages go too. The result counts the deletions that succeeded.
std::size_t DeleteStoredMessageFonts() {
    std::size_t deleted = 0;
    // An unreadable or missing section lists nothing, and nothing is deleted.
    for (const platform::registry::value_info_t& value : platform::registry::enum_values(SettingsKeyPath(section_main)))
        if (starts_without_case(value.name, message_font_prefix) && RegDeleteSettingValue(section_main, value.name))
            ++deleted;
    return deleted;
}

// The units fall from 100 to 10, an order AutoFeedPresetIndex relies on. The array is static, so
// the span stays valid after the return.
std::span<const auto_feed_preset_t> AutoFeedPresets() {
    static constexpr auto_feed_preset_t presets[] = {
        {37, 2000, 100}, {38, 1500, 80}, {39, 1000, 60}, {40, 700, 35}, {41, 300, 10},
    };
    return presets;
}

// Takes the first preset whose unit is not above the stored one: 70 gives the preset with unit 60,
// index 2, and 200 gives index 0.
std::int32_t AutoFeedPresetIndex(std::uint32_t stored_unit) {
    const auto presets = AutoFeedPresets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].unit <= stored_unit) return std::int32_t(i);
    // Nothing matches a unit below 10, the smallest in the table. Such a value gets the default
    // preset and not the nearest one: a stored 5 gives index 2.
    constexpr std::uint32_t default_unit = 60;
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].unit == default_unit) return std::int32_t(i);
    return 0;
}

std::int32_t ComponentMaximum(color_component_t component) {
    return component == color_component_t::hue ? hue_maximum : component_maximum;
}

// Takes 64 bits, so that a long typed number is clamped before it is narrowed to 32.
std::int32_t ClampComponent(color_component_t component, std::int64_t value) {
    return std::int32_t(std::clamp<std::int64_t>(value, 0, ComponentMaximum(component)));
}

std::int32_t GetComponent(const wnd_color_hsv_t& hsv, color_component_t component) {
    switch (component) {
        case color_component_t::hue: return hsv.hue;
        case color_component_t::saturation: return hsv.saturation;
        case color_component_t::value: return hsv.value;
        case color_component_t::alpha: return hsv.alpha;
    }
    // Reached only with a value outside the enumeration, as the four cases all return.
    return 0;
}

// Stores the value as it comes; set_component clamps it beforehand.
void SetComponent(wnd_color_hsv_t& hsv, color_component_t component, std::int32_t value) {
    switch (component) {
        case color_component_t::hue: hsv.hue = value; break;
        case color_component_t::saturation: hsv.saturation = value; break;
        case color_component_t::value: hsv.value = value; break;
        case color_component_t::alpha: hsv.alpha = value; break;
    }
}

// Returns how many segments of the sample to show after another dt seconds, at `wait` seconds per
// segment. Time left over is kept, so the pace does not depend on how often this is called: with a
// wait of 0.05, a dt of 0.12 adds two segments and leaves 0.02.
std::int32_t text_preview_t::step(double dt, std::int32_t segment_count, double wait) {
    // Without a wait the whole sample is shown at once. This also keeps a wait of 0 out of the
    // loop below, where time_ would not shrink.
    if (wait <= 0) {
        shown_ = segment_count;
    } else if (shown_ < 0) {
        // A negative count marks a preview that has not begun. The first step shows nothing, and
        // its dt is not counted.
        shown_ = 0;
    } else {
        time_ += dt;
        if (shown_ >= segment_count) {
            // The whole sample stays a moment before it starts again.
            if (time_ >= pause_seconds) {
                // Subtracted and not set to 0, so that time beyond the pause counts towards the
                // first segment.
                time_ -= pause_seconds;
                shown_ = 0;
            }
        } else {
            // A late step can add several segments. The second condition stops at the end of the
            // sample and leaves the remaining time to the pause.
            while (time_ >= wait && shown_ < segment_count) {
                time_ -= wait;
                ++shown_;
            }
        }
    }
    return shown_;
}

// Cuts at the end of a grapheme segment, so a surrogate pair or a letter with combining marks is
// not torn apart. A count of 0 or less gives an empty string, and a count beyond the last segment
// gives the whole sample.
std::u16string PreviewText(std::u16string_view sample, std::int32_t count) {
    std::int32_t end = 0, seen = 0;
    if (count > 0 && !sample.empty())
        (void)GRAPHEME::ForEachSegment(sample.data(), std::int32_t(sample.size()), [&](const GRAPHEME::SSEGMENT& s) {
            end = s.end;
            // The answer says whether to go on. With a count of 2 the first segment answers true
            // (1 < 2) and the second false, which leaves `end` behind the second segment.
            return ++seen < count;
        });
    return std::u16string(sample.substr(0, std::size_t(end)));
}

// Uses the same segmentation as PreviewText, so the number the preview counts up to fits the text
// that is cut.
std::int32_t SegmentCount(std::u16string_view text) {
    std::int32_t n = 0;
    if (!text.empty())
        (void)GRAPHEME::ForEachSegment(text.data(), std::int32_t(text.size()), [&](const GRAPHEME::SSEGMENT&) {
            ++n;
            return true;
        });
    return n;
}

// ---- The page

namespace {

namespace control {
constexpr std::int32_t skip_unseen = 1257, skip_low_cancel = 1258, use_ruby = 1262, auto_no_voice_to_skip = 1261,
                       already_color = 1263, button_auto_hide = 1264;
constexpr std::int32_t text_speed = 1253, preview = 1255, auto_feed = 1260, auto_feed_label = 1259;
constexpr std::int32_t hue = 1313, hue_box = 1327, saturation = 1315, saturation_box = 1328, value = 1314,
                       value_box = 1329, alpha = 1325, alpha_box = 1251;
constexpr std::int32_t color_bar = 1360, face_name = 1340, change_font = 1339, reset = 1265;
constexpr std::int32_t vertical_position = 1347;  // not on this page's template
}  // namespace control

constexpr const char* page_entry = "137";
// Alpha 0x99 is 153 of 255, over white. The reset writes this value to WndColor and the default
// HSV colour to WndColorHSV, so the two have to describe the same colour.
constexpr std::uint32_t default_window_color = 0x99FFFFFF;
constexpr std::int32_t text_speed_maximum = 12;
// Limits the length and not the value: 999 can still be typed and then goes through
// ClampComponent.
constexpr std::int32_t component_box_characters = 3;
// Timer messages with another number are answered but do not move the preview.
constexpr std::uintptr_t preview_timer = 3;
// How often a step is wanted, not a measure of time: preview_step takes the elapsed time from the
// clock, so delayed timer messages do not slow the preview.
constexpr std::uint32_t preview_period_ms = 10;
constexpr double milliseconds_per_second = 1000.0;
// The chooser starts at this height; the message window takes its size
// from the language, never from the chosen font.
constexpr std::int32_t chooser_font_height = 22;
// The auto-feed label: "Speed(%s)" over the preset's label.
constexpr std::size_t label_capacity = 256;

namespace text {
constexpr std::uint32_t auto_feed_label = 20, preview_sample = 182, reset_question = 146, reset_caption = 237;
}

// Ties a colour component to the slider and the number box that show it; set_component keeps the
// two in step.
struct component_row_t {
    color_component_t component;
    std::int32_t slider, box;
};
// In the order a slider message sets them.
constexpr component_row_t component_rows[] = {
    {color_component_t::hue, control::hue, control::hue_box},
    {color_component_t::saturation, control::saturation, control::saturation_box},
    {color_component_t::value, control::value, control::value_box},
    {color_component_t::alpha, control::alpha, control::alpha_box},
};

// Boxes shown from the settings at opening and after a reset. Clicking one changes no setting by
// itself; the states are read when the page goes.
struct check_row_t {
    std::int32_t id;
    std::uint32_t Settings::*field;
};
constexpr check_row_t check_rows[] = {
    {control::skip_unseen, &Settings::MsgSkipUnseen},
    {control::skip_low_cancel, &Settings::MsgSkipLowCancel},
    {control::use_ruby, &Settings::MsgUseRuby},
    {control::auto_no_voice_to_skip, &Settings::MsgAutoNoVoiceToSkip},
    {control::already_color, &Settings::MsgAlreadyColor},
    {control::button_auto_hide, &Settings::MsgBtnAutoHide},
};

struct stored_row_t {
    std::u16string_view name;
    std::uint32_t Settings::*field;
    // Serves twice: the reset puts it into the field, and store_on_destroy hands it to the write
    // as the default to compare with.
    std::uint32_t default_value;
};
// Written in this order when the page goes, and deleted by the reset.
constexpr stored_row_t stored_rows[] = {
    {u"MsgSkipUnseen", &Settings::MsgSkipUnseen, 0},
    {u"MsgSkipLowCancel", &Settings::MsgSkipLowCancel, 0},
    {u"MsgUseRuby", &Settings::MsgUseRuby, 1},
    {u"TextSpeed", &Settings::TextSpeed, 8},
    {u"MsgAutoInterval", &Settings::MsgAutoInterval, 1000},
    {u"MsgAutoUnit", &Settings::MsgAutoUnit, 60},
    {u"MsgAutoNoVoiceToSkip", &Settings::MsgAutoNoVoiceToSkip, 0},
    {u"MsgAlreadyColor", &Settings::MsgAlreadyColor, 0},
    {u"MsgBtnAutoHide", &Settings::MsgBtnAutoHide, 0},
    {u"WndColor", &Settings::WndColor, default_window_color},
};
// A binary value, so it cannot go through the rows above and is written and deleted on its own.
constexpr std::u16string_view window_color_hsv_name = u"WndColorHSV";

struct tooltip_row_t {
    std::int32_t id;
    std::uint32_t text;
};
// The hue, saturation, value and vertical-position rows are for controls
// the page's template does not have; they are kept so that a template that
// has them gets their tooltips.
constexpr tooltip_row_t tooltip_rows[] = {
    {control::skip_unseen, 35},
    {control::skip_low_cancel, 29},
    {control::use_ruby, 34},
    {control::text_speed, 181},
    {control::auto_feed, 33},
    {control::auto_no_voice_to_skip, 36},
    {control::alpha, 28},
    {control::alpha_box, 28},
    {control::reset, 198},
    {control::already_color, 183},
    {control::button_auto_hide, 180},
    {control::change_font, 203},
    {control::hue, 25},
    {control::saturation, 26},
    {control::value, 27},
    {control::hue_box, 25},
    {control::saturation_box, 26},
    {control::value_box, 27},
    {control::vertical_position, 204},
};

// What lives while the page does.
struct page_state_t {
    // Says whose state this is, so that store_on_destroy clears it only for the page that set it
    // up.
    platform::dialog_t* page = nullptr;
    // The page's working copy of the colour, against which set_component tests for a change.
    wnd_color_hsv_t color;
    text_preview_t preview;
    std::uint32_t last_step_ms = 0;
};
page_state_t& settings_message_page_state() {
    static page_state_t s;
    return s;
}

// The page's font scaler; made again at each opening, so that it comes from
// the dialog services installed then.
std::unique_ptr<dialog_font_scaler_t>& settings_message_page_font_scaler() {
    static std::unique_ptr<dialog_font_scaler_t> scaler;
    return scaler;
}

// A number without a text gives an empty string.
std::u16string settings_message_page_ui_text(std::uint32_t number) {
    const char16_t* t = orvik::UI::get_ui_text(UiText::system_texts, number);
    return t ? std::u16string(t) : std::u16string();
}

void invalidate_main_window() {
    if (platform::window::window_t* w = Shell().main_window) w->invalidate();
}

// The window colour of the page's copy becomes the game's at once.
void apply_window_color(const wnd_color_hsv_t& hsv) {
    Settings& s = ProcessSettings();
    // Kept beside the ARGB value because the conversion cannot be fully undone: a grey in ARGB no
    // longer tells which hue was set. Both are written here so that they stay in step.
    s.WndColorHSV = hsv;
    s.WndColor = HsvToArgb(hsv.hue, hsv.saturation, hsv.value, hsv.alpha);
    ScenarioSettingsService->update_message_window_fade();
    invalidate_main_window();
}

// The path for a new component value from a slider or a box: clamp it, bring both controls to it,
// then apply the colour if it differs.
void set_component(platform::dialog_t& page, const component_row_t& row, std::int64_t typed) {
    platform::trackbar_t* slider = page.trackbar(row.slider);
    // A component without its slider is neither shown nor changed.
    if (!slider) return;
    const std::int32_t value = ClampComponent(row.component, typed);
    // Slider and box are written only when they differ from the value. If writing the box raises
    // en::update, which leads back here, the inner pass finds both controls in step and does not
    // write them again.
    if (slider->pos() != value) slider->set_pos(value);
    if (platform::edit_t* box = page.edit(row.box)) {
        const std::optional<std::int64_t> shown = platform::parse_dialog_number(box->text());
        // An emptied box stays empty while the value is 0, so that a
        // person can type a new number into it.
        if (shown ? *shown != value : value != 0) page.set_item_int(row.box, value);
    }
    page_state_t& s = settings_message_page_state();
    wnd_color_hsv_t next = s.color;
    SetComponent(next, row.component, value);
    // Compares bytes, which holds as long as the structure has no padding. Without this return,
    // every unchanged component in a slider message would apply the colour and repaint the main
    // window.
    if (std::memcmp(&next, &s.color, sizeof next) == 0) return;
    s.color = next;
    apply_window_color(s.color);
}

// One colour slider's message sets all components; those that have not moved return early in
// set_component.
void set_components_from_sliders(platform::dialog_t& page) {
    for (const component_row_t& row : component_rows)
        if (platform::trackbar_t* slider = page.trackbar(row.slider)) set_component(page, row, slider->pos());
}

// Fills the controls and leaves the settings alone. Callers put the same colour into the page
// state first, so an update raised by filling a box finds nothing changed.
void show_components(platform::dialog_t& page, const wnd_color_hsv_t& hsv) {
    for (const component_row_t& row : component_rows) {
        platform::trackbar_t* slider = page.trackbar(row.slider);
        if (!slider) continue;
        const std::int32_t value = GetComponent(hsv, row.component);
        // The range comes before the position, so that the new position is not held to the old
        // range.
        slider->set_range(0, ComponentMaximum(row.component));
        slider->set_pos(value);
        if (platform::edit_t* box = page.edit(row.box)) {
            box->set_limit(component_box_characters);
            page.set_item_int(row.box, value);
        }
    }
}

// `preset` is used as an index without a check, so callers take it from AutoFeedPresetIndex or
// clamp it.
void show_auto_feed(platform::dialog_t& page, std::int32_t preset) {
    if (platform::trackbar_t* slider = page.trackbar(control::auto_feed)) slider->set_pos(preset);
    const std::u16string label = settings_message_page_ui_text(AutoFeedPresets()[std::size_t(preset)].label_text);
    page.set_item_text(control::auto_feed_label,
                       orvik::UI::format_ui_text(UiText::system_texts, text::auto_feed_label, label_capacity, label));
}

// Takes unit and interval from one row, so that they stay a pair: position 3 gives unit 35 and
// interval 700.
void choose_auto_feed(platform::dialog_t& page, std::int32_t position) {
    const auto presets = AutoFeedPresets();
    const std::int32_t preset = std::clamp<std::int32_t>(position, 0, std::int32_t(presets.size()) - 1);
    Settings& s = ProcessSettings();
    s.MsgAutoUnit = presets[std::size_t(preset)].unit;
    s.MsgAutoInterval = presets[std::size_t(preset)].interval;
    show_auto_feed(page, preset);
}

// Reads the font afresh, so the label shows what is stored, or else the language's default, even
// after a choice could not be stored.
void show_face_name(platform::dialog_t& page) {
    page.set_item_text(control::face_name, std::u16string(CurrentMessageFont().face()));
}

void preview_step(platform::dialog_t& page) {
    page_state_t& s = settings_message_page_state();
    const std::uint32_t now = platform::clock::tick32();
    // Unsigned difference: the tick wraps.
    const double dt = std::uint32_t(now - s.last_step_ms) / milliseconds_per_second;
    // The subtraction works modulo 2^32: from 0xFFFFFFF6 to 0x00000004 it gives 14 ms, a dt of
    // 0.014.
    s.last_step_ms = now;
    // The sample and the wait are fetched anew at each step, so the preview follows a change to
    // either while it runs.
    const std::u16string sample = settings_message_page_ui_text(text::preview_sample);
    const std::int32_t shown =
        s.preview.step(dt, SegmentCount(sample), ScenarioSettingsService->text_wait_time());
    page.set_item_text(control::preview, PreviewText(sample, shown));
}

void setup_slider(platform::dialog_t& page, std::int32_t id, std::int32_t maximum, std::int32_t position) {
    if (platform::trackbar_t* slider = page.trackbar(id)) {
        slider->set_tick_frequency(1);
        slider->set_range(0, maximum);
        slider->set_pos(position);
    }
}

// The colour bar is as wide as the density slider, its height in
// proportion, its place kept.
void fit_color_bar(platform::dialog_t& page) {
    platform::control_t* bar = page.item(control::color_bar);
    const platform::control_t* slider = page.item(control::alpha);
    // The width is the divisor below, so a bar without one is left as it is.
    if (!bar || !slider || bar->rect().cx <= 0) return;
    platform::dialog_rect_t r = bar->rect();
    const std::int32_t width = slider->rect().cx;
    // Worked out while r.cx still holds the old width: a bar of 100 by 10 beside a slider 150 wide
    // becomes 15 high.
    r.cy = std::int16_t(std::lround(double(r.cy) * width / r.cx));
    r.cx = std::int16_t(width);
    bar->set_rect(r);
}

void attach_tooltips(platform::dialog_t& page) {
    // Rows whose control the page lacks are passed over.
    for (const tooltip_row_t& row : tooltip_rows)
        if (platform::control_t* c = page.item(row.id)) SubclassTooltipControl(*c, settings_message_page_ui_text(row.text));
}

void init_page(platform::dialog_t& page) {
    page_state_t& s = settings_message_page_state();
    // Drops anything left from an earlier opening, so that the preview starts from its beginning.
    s = page_state_t{};
    s.page = &page;
    UiText::font_desc_t font;
    UiText::ApplyDialogTexts(font, &page, page_entry);
    // A scaler still held from an earlier opening is detached before a new one takes its place.
    if (settings_message_page_font_scaler()) settings_message_page_font_scaler()->detach();
    settings_message_page_font_scaler() = DialogSupportService->make_font_scaler();
    settings_message_page_font_scaler()->attach(page, font, true, true);
    (void)ApplyDialogTheme(page);

    Settings& settings = ProcessSettings();
    s.color = settings.WndColorHSV;
    show_components(page, s.color);
    for (const check_row_t& row : check_rows)
        page.check_button(row.id, settings.*row.field ? platform::bst::checked : platform::bst::unchecked);
    setup_slider(page, control::text_speed, text_speed_maximum, std::int32_t(settings.TextSpeed));

    // Set before the first step, so that its dt is close to 0 and does not span the whole tick
    // count.
    s.last_step_ms = platform::clock::tick32();
    preview_step(page);
    page.set_timer(preview_timer, preview_period_ms);

    // A stored unit can lie between two presets. The slider then shows the preset chosen for it,
    // but the settings keep their own value until the slider is moved.
    const std::int32_t preset = AutoFeedPresetIndex(settings.MsgAutoUnit);
    setup_slider(page, control::auto_feed, std::int32_t(AutoFeedPresets().size()) - 1, preset);
    show_auto_feed(page, preset);
    show_face_name(page);
    fit_color_bar(page);
    attach_tooltips(page);
}

void store_on_destroy(platform::dialog_t& page) {
    // Stopped first, so that no further tick steps the preview while the page is going away.
    page.kill_timer(preview_timer);
    Settings& settings = ProcessSettings();
    // Has to run before the loop below, which writes the same fields to the registry.
    for (const check_row_t& row : check_rows) settings.*row.field = page.button_state(row.id) == platform::bst::checked;
    for (const stored_row_t& row : stored_rows)
        if (RegWriteDwordUnlessDefault(section_main, row.name, settings.*row.field, row.default_value) == 0)
            DebugPrintf("%s: %s", "MessagePage", "a setting could not be stored");
    const wnd_color_hsv_t default_color;
    const wnd_color_hsv_t& color = settings.WndColorHSV;
    // The default colour is written only over a value that is already stored; otherwise the
    // registry gets no entry for it.
    if (RegValueExists(section_main, window_color_hsv_name) || std::memcmp(&color, &default_color, sizeof color) != 0)
        if (!RegWriteValue(section_main, window_color_hsv_name, platform::registry::value_type_t::binary,
                           std::as_bytes(std::span<const wnd_color_hsv_t, 1>(&color, 1))))
            DebugPrintf("%s: %s", "MessagePage", "the window colour could not be stored");
    if (settings_message_page_font_scaler()) settings_message_page_font_scaler()->detach();
    if (settings_message_page_state().page == &page) settings_message_page_state() = page_state_t{};
}

void choose_font(platform::dialog_t& page) {
    const UiText::logfont_t current = CurrentMessageFont();
    const std::optional<font_chooser_answer_t> chosen =
        ChooseFont({Shell().main_window, std::u16string(current.face()), current.lfWeight});
    if (!chosen) return;  // cancelled: nothing changes
    // A failure while the choice is stored and made current must not leave
    // the page's procedure: the page stays open and, with no error beep to
    // sound here, the failure goes to the log.
    try {
        // A copy of the language's default with the chosen face and weight.
        UiText::logfont_t font = UiText::message_font()[0].logfont;
        font.lfHeight = chooser_font_height;
        font.lfWeight = chosen->weight;
        // Cleared as a whole, so that nothing of a longer default name remains behind the new one.
        std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
        // One place is kept for the closing null, which the fill has already put there. A face
        // name too long for the array is cut.
        const std::size_t length = std::min(chosen->face.size(), std::size(font.lfFaceName) - 1);
        std::copy_n(chosen->face.begin(), length, font.lfFaceName);
        // The work goes on after a failed store, so the label below shows the font still in the
        // registry or the language's default, not the one picked.
        if (!StoreMessageFont(font)) DebugPrintf("%s: %s", "MessagePage", "the message font could not be stored");
        ScenarioService->read_message_font();
        show_face_name(page);
    } catch (const std::exception& e) {
        DebugPrintf("%s: %s", "ChooseFont", e.what());
    } catch (...) {
        DebugPrintf("%s: %s", "ChooseFont", "unknown exception");
    }
}

// Asks first, with No preselected. Settings and controls are brought to the defaults and the
// stored values deleted; since the settings then equal the defaults, closing the page stores
// nothing new unless something is changed again.
void reset_page(platform::dialog_t& page) {
    if (ShowMessageBox(Shell().main_window, settings_message_page_ui_text(text::reset_question), settings_message_page_ui_text(text::reset_caption),
                       mb::yesno | mb::iconquestion | mb::defbutton2) != dialog_result::yes)
        return;
    Settings& settings = ProcessSettings();
    page_state_t& s = settings_message_page_state();
    s.color = wnd_color_hsv_t{};
    show_components(page, s.color);
    apply_window_color(s.color);

    for (const stored_row_t& row : stored_rows) settings.*row.field = row.default_value;
    for (const check_row_t& row : check_rows)
        page.check_button(row.id, settings.*row.field ? platform::bst::checked : platform::bst::unchecked);
    if (platform::trackbar_t* slider = page.trackbar(control::text_speed)) slider->set_pos(std::int32_t(settings.TextSpeed));
    // The default unit of 60 leads to preset index 2.
    show_auto_feed(page, AutoFeedPresetIndex(settings.MsgAutoUnit));

    (void)DeleteStoredMessageFonts();
    // Comes after the deletion, so that no stored font is there to be read.
    ScenarioService->read_message_font();
    show_face_name(page);

    for (const stored_row_t& row : stored_rows) (void)RegDeleteSettingValue(section_main, row.name);
    (void)RegDeleteSettingValue(section_main, window_color_hsv_name);
}

// An edit box reports en::update as its text changes, so the colour follows while a number is
// being typed. Ids that belong to no row are ignored.
void settings_message_page_on_command(platform::dialog_t& page, std::int32_t id, std::uint32_t code) {
    if (code == platform::en::update) {
        for (const component_row_t& row : component_rows)
            if (row.box == id) {
                // An empty box reads as 0, as the box's number does.
                set_component(page, row, platform::parse_dialog_number(page.item_text(id)).value_or(0));
                return;
            }
        return;
    }
    if (code != platform::bn::clicked) return;
    if (id == control::change_font) choose_font(page);
    else if (id == control::reset) reset_page(page);
}

// Apart from text speed and automatic feed, every slider is taken for a colour slider. The new
// speed goes into the settings here and into the registry when the page is destroyed.
void on_slider(platform::dialog_t& page, platform::control_t* from) {
    if (!from) return;
    platform::trackbar_t* slider = page.trackbar(from->id());
    if (!slider) return;
    if (from->id() == control::text_speed) ProcessSettings().TextSpeed = std::uint32_t(slider->pos());
    else if (from->id() == control::auto_feed) choose_auto_feed(page, slider->pos());
    else set_components_from_sliders(page);
}

}  // namespace

// Returns 1 for the messages it handles and 0 for the others. init_page has to come first, as it
// sets up the state and the timer that the later messages work with.
std::intptr_t MessagePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                              platform::lparam_t lparam) {
    switch (message) {
        case platform::dm::initdialog: init_page(page); return 1;
        case platform::dm::command:
            settings_message_page_on_command(page, std::int32_t(platform::low_word(wparam)), std::uint32_t(platform::high_word(wparam)));
            return 1;
        case platform::dm::hscroll: on_slider(page, platform::lparam_control(lparam)); return 1;
        case platform::dm::timer:
            if (wparam == preview_timer) preview_step(page);
            return 1;
        case settings_page_rescale:
            // lparam's low byte carries whether the dialog's own font
            // changed: then the page follows even at an unchanged scale.
            if (settings_message_page_font_scaler()) (void)settings_message_page_font_scaler()->on_dpi_changed(wparam, true, (lparam & 0xFF) != 0);
            return 1;
        case platform::dm::destroy: store_on_destroy(page); return 1;
        default: return 0;
    }
}

}  // namespace shell
