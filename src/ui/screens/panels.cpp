#include "ui/screens/panels.h"

#include <algorithm>

#include "graphics/shared_font.h"
#include "olib/rounding.h"
#include "olib/scene_core.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"
#include "platform/format.h"
#include "ui/bridge.h"
#include "ui/screens/offset_matrix.h"
#include "ui/widget/balloon_box.h"
#include "ui/widget/text_width.h"

namespace orvik::UI {

namespace {

// Drops every dead entry, keeping the others in their order.
void purge_dead(visiblable_t::group_t& group) {
    group.erase(std::remove_if(group.begin(), group.end(), [](const auto& entry) { return entry.expired(); }),
                group.end());
}

// Whether the scene core behind the bridge lives and runs: while it is
// being torn down no other panel of a group is brought back.
bool core_running(const std::weak_ptr<bridge_i>& bridge) {
    const std::shared_ptr<bridge_i> b = bridge.lock();
    if (!b) return false;
    const std::shared_ptr<core::core_t> core = b->owner().lock();
    return core && core->open();
}

}  // namespace

// ---- visiblable_t ----

visiblable_t::visiblable_t(const std::shared_ptr<visiblable_t>& self, group_t* group) : group_(group) {
    // The self pointer is needed now, to join the group, not only once the
    // factory is done.
    set_weak_this(self);
    if (bridge_i* b = current_bridge()) {
        bridge_ = b->weak_from_this();
        observables_ = b->observables();
    }
    if (!group_) return;
    if (group_->size() % purge_period == purge_period - 1) purge_dead(*group_);
    // Only the newest live member is looked at: it is the only one shown.
    while (!group_->empty()) {
        if (const std::shared_ptr<visiblable_t> newest = group_->back().lock()) {
            if (newest->shown_) newest->hide();
            break;
        }
        group_->pop_back();
    }
    group_->push_back(self);
}

visiblable_t::~visiblable_t() {
    if (group_ && core_running(bridge_)) {
        // This panel's own entry has expired by now and is popped with the
        // other dead ones. When a derived constructor throws, the factory
        // still owns the dying panel and its entry locks: it counts as dead.
        while (!group_->empty()) {
            const std::shared_ptr<visiblable_t> newest = group_->back().lock();
            if (newest && newest.get() != this) {
                newest->show();
                break;
            }
            group_->pop_back();
        }
    }
    // What the lists held dies only after they are out of the panel.
    keep_list_t released_shown, released_hidden;
    released_shown.swap(shown_keep_);
    released_hidden.swap(hidden_keep_);
}

void visiblable_t::show() {
    if (shown_) return;
    shown_ = true;
    create_content(shown_keep_);
    // A released object may be a member of a group whose death re-enters
    // this panel: the list is out of the panel before anything in it dies.
    keep_list_t released;
    released.swap(hidden_keep_);
}

void visiblable_t::hide() {
    shown_ = false;
    create_hidden_content(hidden_keep_);
    // The frame and the texts leave the draw tree here. The list is out of
    // the panel first: a member of the group released here shows this
    // panel again as it dies, which fills the shown keep list anew.
    keep_list_t released;
    released.swap(shown_keep_);
}

void visiblable_t::create_content(keep_list_t&) {}
void visiblable_t::create_hidden_content(keep_list_t&) {}

namespace detail {

std::shared_ptr<visiblable_t> newest_live_member(visiblable_t::group_t& group) {
    while (!group.empty() && group.front().expired()) group.pop_front();
    if (group.empty()) {
        // A fresh queue starts from its first slot again.
        visiblable_t::group_t().swap(group);
        return nullptr;
    }
    while (!group.empty()) {
        if (std::shared_ptr<visiblable_t> newest = group.back().lock()) return newest;
        group.pop_back();
    }
    return nullptr;
}

}  // namespace detail

// ---- text_viewer_t ----

text_viewer_t::text_viewer_t(const std::shared_ptr<text_viewer_t>& self, group_t* group)
    : visiblable_t(self, group),
      palette_(globals::InterfacePalette(0)),
      font_(graphics::AcquireSharedFont(static_cast<std::int32_t>(font_size), font_kind, font_style,
                                        graphics::InterfaceGlyphTextureSize(DisplayScale))) {}

text_viewer_t::~text_viewer_t() = default;

std::shared_ptr<widget::Menu::frame_box_t> text_viewer_t::open(const widget::rect_t& rect) {
    // The frame draws its children where they stand, so the cells hang
    // under a node at the rect's corner, as they do in a balloon panel. The
    // frame and that node live together: whoever holds the returned frame
    // (or a weak reference to it) holds both.
    struct framed_t {
        std::shared_ptr<widget::Menu::frame_box_t> frame;
        std::shared_ptr<draw::has_children_t> cells;
    };
    auto framed = std::make_shared<framed_t>();
    framed->frame = pre_shared::make_shared<widget::Menu::frame_box_t>(rect, 1.0);
    std::shared_ptr<widget::Menu::frame_box_t> box(framed, framed->frame.get());
    shown_keep().push_back(box);
    (void)UpdateV2::attach_to_draw(*box);
    framed->cells = pre_shared::make_shared<draw::has_children_t>(0);
    framed->cells->set_transform(make_offset_matrix(rect.left, rect.top));
    (void)box->add_child(framed->cells);
    root_ = framed->cells;
    origin_ = {rect.left, rect.top};
    palette_ = globals::InterfacePalette(0);
    return box;
}

draw::has_children_t* text_viewer_t::open_at(float x, float y, float width, float height) {
    (void)open(widget::rect_t{x, y, x + width, y + height});
    return root();
}

draw::has_children_t* text_viewer_t::open_at(float x, float y, float width, float height,
                                             std::weak_ptr<const void>& frame) {
    frame = open(widget::rect_t{x, y, x + width, y + height});
    return root();
}

std::pair<draw::has_children_t*, std::shared_ptr<text_viewer_t::node_holder_t>> text_viewer_t::open_balloon(
    const widget::rect_t& rect) {
    const float w = rect.right - rect.left, h = rect.bottom - rect.top;
    auto holder = std::make_shared<node_holder_t>();
    shown_keep().push_back(holder);

    auto base = pre_shared::make_shared<draw::has_children_t>(0);
    (*holder)[0] = base;
    base->set_transform(make_offset_matrix(rect.left, rect.top));
    (void)UpdateV2::attach_to_draw(*base);
    base->set_priority(balloon_order);
    base->set_depth(balloon_depth);

    // Small displays leave no room around the rect: the margins shrink to
    // nothing at the lowest display scale.
    const float o = (static_cast<float>(DisplayScale) - balloon_scale_low) / balloon_scale_span;
    const float a = std::clamp(o * balloon_margin_y, 0.0f, balloon_margin_y);
    const float b = std::clamp(o * balloon_margin_x, 0.0f, balloon_margin_x);
    auto balloon = pre_shared::make_shared<widget::balloon_box_t>(widget::rect_t{-b, -a, w + b, h + a}, 1.0);
    (*holder)[1] = balloon;
    (void)base->add_child(balloon);

    // Added after the balloon at the balloon's depth, so the texts are drawn
    // over it: children of equal order keep their list order.
    auto cells = pre_shared::make_shared<draw::has_children_t>(0);
    cells->set_depth(widget::widget_depth);
    (*holder)[2] = cells;
    (void)base->add_child(cells);

    root_ = cells;
    origin_ = {rect.left, rect.top};
    palette_ = globals::InterfacePalette(1);
    return {cells.get(), holder};
}

void text_viewer_t::add_widget(const std::shared_ptr<draw::node_t>& widget) {
    const std::shared_ptr<draw::has_children_t> root = root_.lock();
    if (!root) return;
    (void)root->add_child(widget);
    shown_keep().push_back(widget);
}

std::shared_ptr<widget::font_text_t> text_viewer_t::add_cell(draw::has_children_t* parent, widget::vector2_t origin,
                                                             float column, float row, const shared_wstring_t& text,
                                                             std::uint32_t colour, std::uint32_t edge_colour,
                                                             std::int32_t alignment, widget::rect_t* out) {
    // A missing text arrives as an empty one (the shared strings do not
    // tell them apart) and still gets its cell: only colour 0 writes nothing.
    if (colour == 0 || !parent) {
        if (out) *out = {};
        return nullptr;
    }
    const float x = Battle::round_half_even(column * cell_width + cell_anchor_x);
    const float y = Battle::round_half_even(row * cell_height + cell_anchor_y);
    auto cell = pre_shared::make_shared<widget::font_text_t>(font_size, widget::vector2_t{x, y}, 0xFFFFFFFFu, 1.0);
    cell->set_align(alignment, 1);
    cell->set_text(text.view());
    cell->set_color(colour);
    cell->edge_kind = edge_outline;
    cell->edge_color = edge_colour;
    (void)parent->add_child(cell);
    shown_keep().push_back(cell);

    if (out) {
        const float width = widget::measure_text_auto(font_.get(), text) * column_pixels;
        float left = x + origin.x;
        if (alignment == align_centre)
            left -= width / 2;
        else if (alignment == align_right)
            left -= width;
        const float top = y + origin.y - font_size;
        *out = {left, top, left + width, top + cell_height};
    }
    return cell;
}

bool text_viewer_t::add_text_cell(float column, float row, const shared_wstring_t& text, std::uint32_t colour,
                                  widget::rect_t* out) {
    return add_cell(root(), origin_, column, row, text, colour, palette_[edge_entry], align_left, out) != nullptr;
}

bool text_viewer_t::add_number_cell(float column, float row, std::int32_t value, std::uint32_t colour) {
    std::shared_ptr<widget::font_text_t> made;
    return add_number_cell(column, row, value, colour, made);
}

bool text_viewer_t::add_number_cell(float column, float row, std::int32_t value, std::uint32_t colour,
                                    std::shared_ptr<widget::font_text_t>& made) {
    made = add_cell(root(), origin_, column, row, format_int(value), colour, palette_[edge_entry], align_right,
                    nullptr);
    return made != nullptr;
}

bool text_viewer_t::add_number_cell(float column, float row, std::int32_t value, std::uint32_t colour,
                                    std::weak_ptr<widget::font_text_t>& made) {
    std::shared_ptr<widget::font_text_t> text;
    const bool ok = add_number_cell(column, row, value, colour, text);
    made = text;
    return ok;
}

shared_wstring_t text_viewer_t::format_int(std::int32_t value) {
    return shared_wstring_t(platform::format(std::u16string_view(u"%I32d"), value));
}

// ---- text_viewer_ex ----

text_viewer_ex::text_viewer_ex(const std::shared_ptr<text_viewer_ex>& self, group_t* group)
    : text_viewer_t(self, group) {}

text_viewer_ex::~text_viewer_ex() = default;

void text_viewer_ex::create_content(keep_list_t&) {
    draw::has_children_t* root = make_panel(frame_ref_);
    root_ref_.reset();
    if (root) root_ref_ = root->shared_from_this_as<draw::has_children_t>();
}

void text_viewer_ex::create_hidden_content(keep_list_t&) {}

bool text_viewer_ex::clear() {
    std::shared_ptr<const void> frame = frame_ref_.lock();
    // The old list dies once the frame is back in the panel's own list, so
    // whatever its objects do as they die finds the panel whole.
    keep_list_t released;
    released.swap(shown_keep());
    if (frame) shown_keep().push_back(std::move(frame));
    released.clear();
    const std::shared_ptr<draw::has_children_t> root = root_ref_.lock();
    if (!root) return false;
    root->children().clear();
    return true;
}

}  // namespace orvik::UI
