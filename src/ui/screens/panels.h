// The bases of the small information panels that battle and camp screens
// show over the scene (money, difficulty, status pages, help, the unit
// preview):
//
// - visiblable_t: a panel that is shown or hidden and keeps its drawing
//   objects alive only while shown. A panel may join a group in which only
//   the newest live member is shown: a newer member hides the older one, and
//   when the newer one dies the older one is shown again.
// - text_viewer_t: a panel that opens a framed box (a menu frame or a light
//   balloon) and writes texts and numbers into a grid of 20 by 24 pixel
//   cells, in a 20-pixel font and a palette of 15 colours.
// - text_viewer_ex: a text viewer whose subclass makes the frame when the
//   panel is shown, and which can empty the frame of everything else.
//
// Panels are made through pre_shared::make_shared and live as long as their
// owner (a screen state) holds them. They take the current bridge when they
// are made and hold it, and its observables, weakly: a panel that outlives
// its bridge dies without touching it. Positions are design pixels of the
// 1280 by 720 screen. Main thread only; nothing here is locked.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "graphics/d3d_font.h"
#include "olib/has_children.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/shared_string.h"
#include "ui/menu/menu_frame.h"
#include "ui/widget/font_text.h"
#include "ui/widget/widget_base.h"

namespace orvik::UI {

struct bridge_i;
struct observables_t;

class visiblable_t : public pre_shared::enable_pre_shared_from_this<visiblable_t>,
                     public noncopyable,
                     public virtual virtual_t {
public:
    // A panel group: oldest member at the front, newest at the back. Entries
    // of dead panels stay until they are popped from either end or purged.
    using group_t = std::deque<std::weak_ptr<visiblable_t>>;
    // Objects kept alive while the panel is shown (or hidden).
    using keep_list_t = std::vector<std::shared_ptr<const void>>;

    // Every tenth join (a group of 9, 19, ... entries) first purges the
    // dead entries of the whole group, so a group whose older members die
    // out of order does not grow without end.
    static constexpr std::size_t purge_period = 10;

    // Made hidden. Takes the current bridge and its observables (both empty
    // when no bridge is current). With a group, joins it at the back and
    // hides the newest live member before it; dead entries met at the back
    // are popped. The panel is not shown: its maker calls show.
    visiblable_t(const std::shared_ptr<visiblable_t>& self, group_t* group);
    // With a group, and while the bridge's scene core lives and runs, shows
    // the newest live member left in the group (popping dead entries, and
    // this panel's own entry when a derived constructor threw, from the
    // back); a member already shown is not rebuilt. While the core is being
    // torn down, or once the bridge is gone, no other panel is shown. Then
    // both keep lists are released.
    ~visiblable_t() override;

    // Shows a hidden panel: create_content fills the shown keep list, then
    // the hidden keep list is released. Nothing when already shown.
    virtual void show();

    bool shown() const noexcept { return shown_; }
    group_t* group() const noexcept { return group_; }
    // The bridge that was current when the panel was made and that
    // bridge's observables; empty once they are gone.
    std::shared_ptr<bridge_i> bridge() const { return bridge_.lock(); }
    std::shared_ptr<observables_t> observables() const { return observables_.lock(); }

    const keep_list_t& shown_keep_list() const noexcept { return shown_keep_; }
    const keep_list_t& hidden_keep_list() const noexcept { return hidden_keep_; }

protected:
    // Called when the panel becomes shown, with the shown keep list; what
    // it puts there lives until the panel is hidden. Nothing by default.
    virtual void create_content(keep_list_t& keep);
    // Called when the panel becomes hidden, with the hidden keep list.
    // Nothing by default.
    virtual void create_hidden_content(keep_list_t& keep);

    keep_list_t& shown_keep() noexcept { return shown_keep_; }

private:
    // Only a newer member of the group hides a panel.
    void hide();

    group_t* group_ = nullptr;
    bool shown_ = false;
    keep_list_t shown_keep_;
    keep_list_t hidden_keep_;
    std::weak_ptr<bridge_i> bridge_;
    std::weak_ptr<observables_t> observables_;
};

// Marker base through which a panel class T names its process-wide group.
// With N = 1, the only value used, only the newest live member is shown.
template <typename T, int N>
struct has_group_t {
    static visiblable_t::group_t& process_group() {
        static visiblable_t::group_t members;
        return members;
    }
};

namespace detail {
// Pops dead entries from the front (a group left empty is made anew, so it
// starts from its first slot again) and then from the back; the newest live
// member, or null.
std::shared_ptr<visiblable_t> newest_live_member(visiblable_t::group_t& group);
}  // namespace detail

// The newest live member of the group when it is a U; null when the group
// holds no live member or its newest live member is of another class.
template <typename U>
std::shared_ptr<U> current_in_group(visiblable_t::group_t& group) {
    return std::dynamic_pointer_cast<U>(detail::newest_live_member(group));
}

class text_viewer_t : public visiblable_t {
public:
    // The cell grid: a column is 20 pixels wide and a row 24 high; a text's
    // anchor stands 6 pixels left of its column and 14 below its row's top.
    static constexpr float cell_width = 20.0f, cell_height = 24.0f;
    static constexpr float cell_anchor_x = -6.0f, cell_anchor_y = -6.0f + 20.0f;
    // Font texts of the cells: 20 design pixels high, outlined.
    static constexpr std::uint32_t font_size = 20;
    static constexpr std::int32_t edge_outline = 2;
    // Measured widths are columns of half a font height.
    static constexpr float column_pixels = font_size * 0.5f;
    // The viewer's own font: the interface font table, first face.
    static constexpr std::int32_t font_kind = 2, font_style = 0;
    // Palette entry of the cells' edge colour.
    static constexpr std::size_t edge_entry = 11;
    // Alignments: left, centred, right.
    static constexpr std::int32_t align_left = -1, align_centre = 0, align_right = 1;
    // Balloon panels draw above the other interface nodes.
    static constexpr std::int32_t balloon_order = 0x7FFE8074;
    static constexpr float balloon_depth = 1.0f;
    // The balloon reaches this far beyond the rectangle at a display scale
    // of 1 or more, shrinking linearly to nothing at balloon_scale_low.
    static constexpr float balloon_margin_y = 6.0f, balloon_margin_x = 8.0f;
    static constexpr float balloon_scale_low = 0.62f, balloon_scale_span = 0.38f;

    using palette_t = globals::palette_t;
    // The nodes of a balloon panel: the base node, the balloon, the text root.
    using node_holder_t = std::array<std::shared_ptr<draw::node_t>, 3>;

    // Made hidden with the default text palette and the viewer's font (none
    // when the font service fails; measuring then counts columns).
    text_viewer_t(const std::shared_ptr<text_viewer_t>& self, group_t* group);
    ~text_viewer_t() override;

    // Opens a menu frame over the rect (left, top, right, bottom), kept in
    // the shown keep list and attached to the current draw container (when
    // none is current it is logged and the frame stays unattached). Cells
    // are written into a node at the rect's corner inside the frame; the
    // default text palette is restored. Returns the frame.
    std::shared_ptr<widget::Menu::frame_box_t> open(const widget::rect_t& rect);
    // open over (x, y, x + width, y + height); returns the cell root. The
    // second form also stores the frame, weakly, into `frame`.
    draw::has_children_t* open_at(float x, float y, float width, float height);
    draw::has_children_t* open_at(float x, float y, float width, float height, std::weak_ptr<const void>& frame);
    // Opens a light balloon panel over the rect in the light text palette:
    // a base node at the rect's corner (attached to the current draw
    // container, in balloon_order), the balloon around the rect widened by
    // the display scale's margins, and the cell root over it. Returns the
    // cell root and the holder of the three nodes (kept in the shown keep
    // list).
    std::pair<draw::has_children_t*, std::shared_ptr<node_holder_t>> open_balloon(const widget::rect_t& rect);

    // Hangs the widget under the cell root and keeps it while shown;
    // nothing before the first open.
    void add_widget(const std::shared_ptr<draw::node_t>& widget);

    // Writes a text into cell (column, row) under the parent, whose origin
    // is given in design pixels. The anchor is (round_half_even(column × 20
    // − 6), round_half_even(row × 24 + 14)), aligned horizontally by
    // `alignment` (-1 left, 0 centre, else right) and vertically at 0.8 of
    // the text's height, outlined in edge_colour. Colour 0 (or no parent)
    // makes nothing: null, and `out` (when given) is zeroed. An empty text
    // (a missing one arrives empty too) makes an empty cell, so the screen
    // still has its text and rectangle. `out` receives the cell's rectangle
    // in design pixels (measured width, 0 for an empty text; 24 high,
    // starting 20 above the anchor).
    std::shared_ptr<widget::font_text_t> add_cell(draw::has_children_t* parent, widget::vector2_t origin, float column,
                                                  float row, const shared_wstring_t& text, std::uint32_t colour,
                                                  std::uint32_t edge_colour, std::int32_t alignment,
                                                  widget::rect_t* out);
    // A left-aligned cell under the cell root; whether a text was made.
    bool add_text_cell(float column, float row, const shared_wstring_t& text, std::uint32_t colour,
                       widget::rect_t* out = nullptr);
    // The value, formatted as format_int does, right-aligned at the column;
    // whether a text was made. The other forms also hand back the text
    // (empty when none was made).
    bool add_number_cell(float column, float row, std::int32_t value, std::uint32_t colour);
    bool add_number_cell(float column, float row, std::int32_t value, std::uint32_t colour,
                         std::shared_ptr<widget::font_text_t>& made);
    bool add_number_cell(float column, float row, std::int32_t value, std::uint32_t colour,
                         std::weak_ptr<widget::font_text_t>& made);

    // A signed 32-bit value as decimal text ("%I32d").
    static shared_wstring_t format_int(std::int32_t value);

    // The node of the last open or open_balloon; null before the first and
    // once the panel is hidden (its nodes went with the shown keep list).
    draw::has_children_t* root() const noexcept { return root_.lock().get(); }
    widget::vector2_t origin() const noexcept { return origin_; }
    const std::shared_ptr<graphics::D3DFont>& font() const noexcept { return font_; }
    const palette_t& palette() const noexcept { return palette_; }

protected:
    palette_t palette_{};

private:
    std::weak_ptr<draw::has_children_t> root_;
    widget::vector2_t origin_{};
    std::shared_ptr<graphics::D3DFont> font_;
};

class text_viewer_ex : public text_viewer_t {
public:
    // Both references start empty.
    text_viewer_ex(const std::shared_ptr<text_viewer_ex>& self, group_t* group);
    ~text_viewer_ex() override;

    // Drops every text, widget and token of the panel but the frame: true
    // when the cell root still lived (its children are gone), else false.
    virtual bool clear();

    std::shared_ptr<draw::has_children_t> root_node() const { return root_ref_.lock(); }
    std::shared_ptr<const void> frame() const { return frame_ref_.lock(); }

protected:
    // Makes the panel through make_panel and keeps its root weakly.
    void create_content(keep_list_t& keep) override;
    void create_hidden_content(keep_list_t& keep) override;
    // Opens the panel (open_at or open_balloon), storing its frame or node
    // holder weakly into `frame`; returns the cell root.
    virtual draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) = 0;

private:
    std::weak_ptr<draw::has_children_t> root_ref_;
    std::weak_ptr<const void> frame_ref_;
};

}  // namespace orvik::UI
