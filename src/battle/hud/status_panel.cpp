/*
 * Builds and refreshes the framed panel for a unit or a field object. update() looks the key up,
 * works out the panel's size, reuses or replaces the frame, sets its pictures and then fills a
 * fresh group with texts and gauges placed relative to the frame's corner. The recovery badges are
 * placed on the screen instead, above the panel. The widgets are kept in items, which each update
 * empties first. show_status_panel ties the panel to a source of highlighted entries through a
 * shared holder, while update_status_panel refreshes it directly.
 */
#include "battle/hud/status_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "battle/command/player_phase.h"
#include "battle/flow/auto_skills.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/logic/action_previews.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/under.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/battle_texts.h"
#include "data/enum_texts.h"
#include "olib/has_children.h"
#include "olib/rounding.h"
#include "olib/update_v2.h"
#include "platform/format.h"
#include "ui/bridge.h"
#include "ui/image_records.h"
#include "ui/menu/appearance.h"
#include "ui/menu/menu_frame.h"
#include "ui/menu/widgets.h"
#include "ui/screens/offset_matrix.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"
#include "ui/widget/image_text.h"
#include "ui/widget/text_width.h"

namespace orvik::UI {

namespace {

constexpr float screen_width = 1280.0f;
constexpr float screen_height = 720.0f;
constexpr float screen_margin = 32.0f;
constexpr float cell_pixels = 20.0f;
constexpr float row_pixels = 24.0f;
constexpr float frame_inset = 26.0f;
constexpr float column_inset = 13.333333f;
constexpr std::uint32_t text_size = 20;
constexpr std::int32_t text_edge_kind = 2;
constexpr std::uint32_t cleared_format_bit = 0x800u;
constexpr float unit_extra = 0.75f;
constexpr float unit_columns = 15.0f;
constexpr std::int32_t unit_rows = 4;
constexpr float low_share = 0.2f;
constexpr float gauge_scale = 1.3333334f;
constexpr std::int32_t gauge_back_image = 401;
constexpr float badge_life_lift = 72.0f;
constexpr float badge_second_lift = 40.0f;
constexpr std::int32_t ley_icon_base = 60;
constexpr Info::Passive::EFFICACY_ID fixed_movement = static_cast<Info::Passive::EFFICACY_ID>(1);
constexpr const char16_t* frame_names[3] = {u"frame", u"pframe", u"eframe"};

// Both references are weak: the panel lives through its holder, and the holder through the screens
// that took it.
std::weak_ptr<show_status_t>& panel_reference() {
    static std::weak_ptr<show_status_t> panel;
    return panel;
}
std::weak_ptr<alive_t>& holder_reference() {
    static std::weak_ptr<alive_t> holder;
    return holder;
}

float rounded(float v) { return Battle::round_half_even(v); }
// Rows 0 to 3 land at y = 6, 30, 54 and 78 below the frame's corner.
float line_y(std::int32_t row) { return rounded(row_pixels * static_cast<float>(row) + 6.0f); }
// Column 0 lies 13 pixels left of the frame rectangle, and right_x mirrors this on the other side:
// with width 289, column 0 is at x = 302. Columns count inwards from their own edge, 20 pixels
// each.
float left_x(float column) { return rounded(cell_pixels * column - column_inset); }
float right_x(float width, float column) { return rounded(width + column_inset - cell_pixels * column); }

// A normal unit panel has 15.75 cells and 4 rows: width 315 - 26 = 289 and height 96 - 26 = 70.
// With the 32-pixel margin its rectangle runs from (959, 618) to (1248, 688).
status_panel_geometry_t geometry_of(float cells, std::int32_t rows, std::int32_t wide) {
    status_panel_geometry_t g;
    g.cells = cells;
    g.wide = wide;
    g.width = cells * cell_pixels - frame_inset;
    g.height = static_cast<float>(rows) * row_pixels - frame_inset;
    g.rect.left = screen_width - g.width - screen_margin;
    g.rect.top = screen_height - g.height - screen_margin;
    g.rect.right = g.rect.left + g.width;
    g.rect.bottom = g.rect.top + g.height;
    return g;
}

// Rounds down to a multiple of 1/64, which a float of this size holds exactly; 15.75 passes
// unchanged.
float whole_64ths(float v) { return std::floor(v * 64.0f) / 64.0f; }

// Text (group, id) at the index of its list; empty when missing.
shared_wstring_t battle_text(std::int32_t group, std::int32_t id, std::uint32_t index = 0) {
    const text_holder_t* text = Info::find_bt_text_entry(group, id, index);
    return text ? text->wide() : shared_wstring_t();
}

std::u16string number_text(std::int32_t value) {
    // Room enough for the longest value, -2147483648, which takes 11 characters and the
    // terminator.
    char16_t buffer[16];
    (void)platform::format_to(buffer, std::size(buffer), std::u16string_view(u"%I32d"), value);
    return std::u16string(buffer);
}

// The tag of the image's icon, none for a missing image or icon -1.
std::u16string image_tag(std::int32_t image) {
    const Info::imageinf_t* record = Info::find_image_view(image);
    if (!record || record->icon_number == -1) return {};
    // Icon 10 becomes "{0a}", a tag that stands in the text in front of the name.
    char16_t buffer[16];
    (void)platform::format_to(buffer, std::size(buffer), std::u16string_view(u"{%02x}"), record->icon_number);
    return std::u16string(buffer);
}

}  // namespace

status_panel_geometry_t unit_panel_geometry(float max_life) {
    // A maximum of 999.4 keeps the panel at 15.75 cells; from 999.5 on it has 17.75, which makes
    // it 40 pixels wider. The flag also moves the gauge numbers in add_gauge_row.
    const std::int32_t wide = max_life >= 999.5f ? 1 : 0;
    return geometry_of(whole_64ths(unit_columns + 2.0f * static_cast<float>(wide) + unit_extra), unit_rows, wide);
}

status_panel_geometry_t ley_panel_geometry(float name_width) {
    // A name 100 pixels wide needs ceil(106 / 20) = 6 cells, and one more makes 7.
    const float name_cells = std::ceil((name_width + 6.0f) / cell_pixels);
    return geometry_of(whole_64ths(std::max(2.0f, name_cells + 1.0f)), 1, 0);
}

std::int32_t gauge_bar_image(std::int32_t index, bool alternate, float now, float maximum) {
    if (index != 0) return 407;
    // The zero test guards the division. At 20 of 100 the bar already counts as low, so the result
    // is 403, or 405 with the alternate flag.
    const bool low = maximum != 0.0f && now / maximum <= low_share;
    return (alternate ? 404 : 402) + (low ? 1 : 0);
}

std::int32_t frame_style_of_team(std::int32_t team) {
    if (team == 0) return player_frame_style;
    if (team == 1) return enemy_frame_style;
    return plain_frame_style;
}

show_status_t::show_status_t(const std::shared_ptr<show_status_t>&) {}

void show_status_t::place_frame(std::int32_t panel_kind, const status_panel_geometry_t& geometry) {
    // Kind and cells together fix the rectangle, because the row count follows from the kind.
    // Moving between two units of the same panel width therefore keeps the frame and its pictures.
    if (frame && kind == panel_kind && width_cells == geometry.cells) return;
    frame = pre_shared::make_shared<widget::Menu::frame_box_t>(geometry.rect, 1.0);
    // The panel follows the focus of the open menus and takes no keys: its
    // frame stays behind them.
    menu2::CWidgets::GetTopLevel()->JoinBottomGroup(&frame->menu());
    frame->set_priority(status_panel_order);
    frame->set_depth(1.0f);
    (void)UpdateV2::attach_to_draw(*frame);
    kind = panel_kind;
    width_cells = geometry.cells;
    // A new frame has none of the pictures loaded for the old one. Resetting the style makes the
    // next apply_style load them again for any style but the plain one.
    frame_style = plain_frame_style;
}

void show_status_t::apply_style(std::int32_t style) {
    // The range test protects caches_ and frame_names, which have three entries each. The frame
    // must exist before a change of style, so update() calls place_frame first.
    if (style == frame_style || style < 0 || style > 2) return;
    frame_style = style;
    graphics::texture_ptr images[4];
    widget::Menu::load_frame_images(images, caches_[style], frame_names[style]);
    // An appearance of another type gives null here and keeps the textures it has.
    auto* appearance = dynamic_cast<menu2::CStandardFrameAppearance*>(frame->menu().frame.appearance.get());
    if (!appearance) return;
    appearance->centre.texture = images[0];
    appearance->sides.texture = images[1];
    appearance->top_bottom.texture = images[2];
    appearance->corners.texture = images[3];
    appearance->Rebuild();
}

namespace {

// The panel's text maker and what it writes into.
struct content_t {
    // Lives for a single update(): the reference to the panel and the width are valid only for the
    // content being built.
    show_status_t& panel;
    std::shared_ptr<draw::has_children_t> group;
    float width = 0.0f;

    // x and row count from the frame's corner, since the group carries that offset. Each text goes
    // both into the group, to be placed with it, and into items, to be dropped by the next update.
    std::shared_ptr<widget::font_text_t> text(std::u16string_view value, float x, std::int32_t row, std::int32_t align,
                                              std::uint32_t color) {
        auto made = pre_shared::make_shared<widget::font_text_t>(text_size, widget::vector2_t{x, line_y(row)}, color, 1.0);
        made->set_align(align, 1);
        made->edge_kind = text_edge_kind;
        made->edge_color = panel_edge_color;
        made->draw_flags &= ~cleared_format_bit;
        made->set_text(value);
        group->add_child(made);
        panel.items.push_back(made);
        return made;
    }
    void left(std::u16string_view value, float column, std::int32_t row, std::uint32_t color) {
        (void)text(value, left_x(column), row, -1, color);
    }
    void right(std::u16string_view value, float column, std::int32_t row, std::uint32_t color) {
        (void)text(value, right_x(width, column), row, 1, color);
    }
    // Unlike right(), this takes pixels from the group's left edge, for the numbers that line up
    // with the gauge.
    void right_at(std::u16string_view value, float x, std::int32_t row, std::uint32_t color) {
        (void)text(value, rounded(x), row, 1, color);
    }
};

void add_badge(show_status_t& panel, std::int32_t image, float height, float lift, std::int32_t number) {
    auto group = draw::make_has_children(status_panel_order);
    // The group is not a child of the frame, so its offset is in screen coordinates. Above a unit
    // panel of height 70, the life badge is at y = 720 - 70 - 32 - 72 = 546 and the second one at
    // 578.
    group->set_transform(make_offset_matrix(screen_width, screen_height - height - screen_margin - lift));
    auto icon = pre_shared::make_shared<widget::image_box_t>(image, widget::vector2_t{0.0f, 0.0f}, 1.0f, true, 1.0);
    auto digits = pre_shared::make_shared<widget::image_text_t>(image, widget::vector2_t{-12.0f, 0.0f}, 1.0f, 1.0);
    digits->set_align(1, 1);
    digits->set_number(static_cast<std::uint32_t>(number));
    group->add_child(icon);
    group->add_child(digits);
    panel.items.push_back(group);
    panel.items.push_back(icon);
    panel.items.push_back(digits);
}

void add_recovery_preview(show_status_t& panel, Logic::unit_t& unit, float height) {
    // No preview is shown while an action runs; the badges return with the first update after it.
    if (Battle::active_action_running()) return;
    static constexpr gameid::SKILL_ID skills[] = {Battle::turn_skill::start_b, Battle::turn_skill::start_c};
    const Logic::recovery_gain_t gain = Logic::recovery_preview(unit, skills, Logic::compute_skill_here);
    // Only the life badge depends on a gain; the second one is added even when its number is 0.
    if (gain.life > 0) add_badge(panel, life_badge_image, height, badge_life_lift, gain.life);
    add_badge(panel, second_badge_image, height, badge_second_lift, gain.second);
}

void add_gauge_row(content_t& c, Logic::unit_t& unit, std::int32_t index, std::int32_t wide) {
    const std::int32_t row = index + 1;
    const auto [life, second] = unit.gauges();
    const float current = index == 0 ? life : second;
    const float maximum = unit.status()[static_cast<std::size_t>(index)];
    // Anything below 1 counts as 0 and anything above the maximum is cut to it, so the number and
    // the bar agree: 0.6 shows as 0 with an empty bar.
    const float now = current < 1.0f ? 0.0f : std::min(current, maximum);
    // The same test as in gauge_bar_image, but here it covers both rows: a low second gauge
    // colours its number although its bar stays image 407.
    const bool low = maximum != 0.0f && now / maximum <= low_share;
    const float fwide = static_cast<float>(wide);

    // The bar and its background share this point: x = 39, or 79 in a wide panel.
    const widget::vector2_t at{40.0f * fwide + 39.0f, line_y(row)};
    auto back = pre_shared::make_shared<widget::image_box_t>(gauge_back_image, at, gauge_scale, false, 1.0);
    const std::int32_t bar_image =
        gauge_bar_image(index, LOWER_COCKPIT_VIEWER::is_marked(unit.flags()), now, maximum);
    auto bar = pre_shared::make_shared<widget::image_gauge_t>(bar_image, widget::directional_t::left, at, gauge_scale,
                                                              false, 1.0);
    // A maximum of 0 gives an empty bar instead of a division by zero.
    bar->set_value(maximum > 0.0f ? static_cast<double>(now / maximum) : 0.0);
    c.group->add_child(back);
    c.group->add_child(bar);
    c.panel.items.push_back(back);
    c.panel.items.push_back(bar);

    c.left(battle_text(6, index).view(), 0.0f, row, panel_label_color);
    // The right edges of the current value, the slash and the maximum are x = 77, 92 and 132, or
    // 97, 112 and 172 in a wide panel. Each number thus gains 20 pixels of room. The casts cut
    // fractions off, so 37.8 reads 37.
    c.right_at(number_text(static_cast<std::int32_t>(now)), 77.333333f + 20.0f * fwide, row,
               low ? panel_low_color : panel_value_color);
    c.right_at(u"/", 92.333333f + 20.0f * fwide, row, panel_value_color);
    c.right_at(number_text(static_cast<std::int32_t>(maximum)), 132.333333f + 40.0f * fwide, row, panel_value_color);
}

void add_unit_fields(content_t& c, Logic::unit_t& unit, const shared_wstring_t& name,
                     const status_panel_geometry_t& g) {
    const float extra = unit_extra;
    const float cells = g.cells;
    std::u16string title(Info::element_icon_tag(unit.race()).view());
    title += name.view();
    c.left(title, 0.0f, 0, panel_value_color);
    c.right(number_text(unit.level()), extra + 4.2f, 0, panel_value_color);
    c.right(battle_text(0, 37, 1).view(), extra + 3.0f, 0, panel_label_color);
    // Counting back from cells keeps this label at a fixed distance from the right edge: x = 243
    // in a panel 289 wide and 283 in one 329 wide, 46 pixels in both.
    c.left(battle_text(0, 58, 1).view(), cells - 2.2f - extra, 0, panel_label_color);
    c.right(number_text(unit.speed()), 0.0f, 0, panel_value_color);

    const std::array<float, 4> status = unit.status();
    const Data::walk_profile& walk = unit.movement();
    const std::int32_t race_values[2] = {walk[Data::walk_climb], walk[Data::walk_water_climb]};
    // Each pass fills one row under the title. Entries 0 and 1 of status are the gauges' maxima,
    // read in add_gauge_row, and entries 2 and 3 are the plain numbers beside them.
    for (std::int32_t index = 0; index < 2; ++index) {
        const std::int32_t row = index + 1;
        add_gauge_row(c, unit, index, g.wide);
        c.left(battle_text(5, 3 + index, 1).view(), cells - 7.0f - extra, row, panel_label_color);
        c.right(number_text(static_cast<std::int32_t>(status[static_cast<std::size_t>(2 + index)])), extra + 3.0f, row,
                panel_value_color);
        c.left(battle_text(9, index, 1).view(), cells - 2.2f - extra, row, panel_label_color);
        c.right(number_text(race_values[index]), 0.0f, row, panel_value_color);
    }

    c.left(battle_text(0, 47).view(), 0.0f, 3, panel_label_color);
    std::u16string abilities;
    const std::vector<Info::ABILITY_ID>& list = unit.abilities();
    for (std::size_t n = 0; n < list.size(); ++n) {
        const shared_wstring_t ability_name = battle_text(2, static_cast<std::int32_t>(list[n]));
        // The first name goes in bare and each later one brings its own comma, so three names read
        // "A,B,C". A unit without abilities gets no text widget at all.
        if (n == 0) {
            abilities = ability_name.view();
            continue;
        }
        char16_t buffer[512];
        (void)platform::format_to(buffer, std::size(buffer), std::u16string_view(u",%s"), ability_name.view());
        abilities += buffer;
    }
    if (!abilities.empty()) c.left(abilities, 4.25f, 3, panel_value_color);
    // With this efficacy a single text takes the place of both the label and the number.
    if (unit.has_efficacy(fixed_movement)) {
        c.left(battle_text(0, 46).view(), cells - 2.2f - extra, 3, panel_value_color);
    } else {
        c.left(battle_text(0, 45, 1).view(), cells - 2.2f - extra, 3, panel_label_color);
        // Integer division: a stored 7 shows as 3. The two climb values above are shown as stored.
        c.right(number_text(walk[Data::walk_land] / 2), 0.0f, 3, panel_value_color);
    }
}

}  // namespace

void show_status_t::update(gameid::UNIT_ID key) {
    // The old content goes before the lookup, so a key that names nothing also leaves no widgets
    // behind.
    items.clear();
    Logic::unit_t* const unit = Logic::find_unit(key);
    // The registry is asked only when no unit has the key, so unit and object are never both set.
    const std::shared_ptr<Logic::under_t> object = unit ? nullptr : Logic::find_registered(static_cast<std::uint32_t>(key));
    shared_wstring_t name;
    if (unit || object) {
        // The bridge's name comes first; an object's own name is used only when that is missing or
        // empty. A unit has no such second source.
        if (bridge_i* bridge = current_bridge()) name = bridge->unit_name(key);
        if (object && name.view().empty()) name = object->name();
    }
    // A unit is shown even without a name, but an object needs one, since its name is the main
    // part of its line.
    if (!unit && (!object || name.view().empty())) {
        frame.reset();
        return;
    }

    const status_panel_geometry_t geometry =
        unit ? unit_panel_geometry(unit->status()[0])
             : ley_panel_geometry(widget::measure_text_for(0, text_size, name));
    place_frame(unit ? status_panel_unit : status_panel_ley_line, geometry);

    // For a unit the object is null and so is the cast, which leaves ley null. It is also null for
    // objects of other types, which get the plain frame and their name without an icon.
    const auto* ley = dynamic_cast<const Logic::reimyaku_t*>(object.get());
    std::int32_t style = plain_frame_style;
    if (unit) style = frame_style_of_team(unit->team());
    else if (ley && ley->first_claim()) style = player_frame_style;
    else if (ley && ley->second_claim()) style = enemy_frame_style;
    apply_style(style);

    // Each update fills a new group, even when the frame is reused, so no old offset or text
    // carries over.
    content_t content{*this, draw::make_has_children(0), geometry.width};
    content.group->set_transform(make_offset_matrix(geometry.rect.left, geometry.rect.top));
    (void)frame->add_child(content.group);
    items.push_back(content.group);

    if (unit) {
        add_recovery_preview(*this, *unit, geometry.height);
        add_unit_fields(content, *unit, name, geometry);
        return;
    }
    std::u16string line;
    if (ley) {
        const std::int32_t state = ley->state();
        // States 1 and 2 pick images 61 and 62, any other state image 60. If the image has no
        // icon, the tag is empty and the name stands alone.
        line = image_tag(ley_icon_base + (state == 1 || state == 2 ? state : 0));
    }
    line += name.view();
    content.left(line, 0.0f, 0, panel_value_color);
}

std::shared_ptr<show_status_t> current_status_panel() { return panel_reference().lock(); }

namespace {

std::shared_ptr<show_status_t> live_panel() {
    std::shared_ptr<show_status_t> panel = panel_reference().lock();
    if (!panel) {
        panel = pre_shared::make_shared<show_status_t>();
        panel_reference() = panel;
    }
    return panel;
}

}  // namespace

std::shared_ptr<alive_t> show_status_panel(OBSERVABLE::observable_i<hot_inf_t>& source) {
    std::shared_ptr<show_status_t> panel = live_panel();
    // A second caller shares the first one's holder, and its own source is not subscribed: the
    // panel keeps following the source given when the holder was made.
    if (std::shared_ptr<alive_t> holder = holder_reference().lock()) return holder;
    auto holder = std::make_shared<alive_t>(panel);
    holder_reference() = holder;
    // The callback holds the panel weakly, so the subscription does not prolong its life; an entry
    // that arrives after the panel is gone does nothing.
    const std::weak_ptr<show_status_t> weak = panel;
    (void)source.subscribe_for(holder, [weak](const hot_inf_t& entry) {
        const auto unit = static_cast<gameid::UNIT_ID>(entry.get_char());
        const auto race = static_cast<std::int32_t>(entry.get_race());
        // An entry with a race but no unit leaves the panel as it stands. With both 0, the key 0
        // goes on to update().
        if (unit == 0 && race != 0) return;
        if (std::shared_ptr<show_status_t> live = weak.lock()) live->update(unit);
    }, nullptr);
    return holder;
}

void update_status_panel(gameid::UNIT_ID key) { live_panel()->update(key); }

}  // namespace orvik::UI
