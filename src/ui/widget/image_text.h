// A number drawn with pictures of digits instead of a font (damage values,
// counters, level numbers). The digit set is a numbers id of the battle
// data's number sets: each glyph index has a picture of the image table with
// an offset, an advance and a width, and pairs of glyphs may be kerned. The
// widget turns its number (with an optional prefix and suffix glyph) into
// glyph indices, makes one image box per glyph, lays them out on one line
// with kerning and alignment, and draws them itself: the boxes are never
// attached anywhere. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "olib/update_v2.h"
#include "ui/numbers_records.h"
#include "ui/widget/image_box.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget {

// A set's glyphs by glyph index; indices no record names hold the empty
// glyph (index no_index, image 0, all measures 0).
using numbers_glyph_table_t = std::vector<Info::numbers_glyph_t>;
// A set's kerning: first glyph → second glyph → pen adjustment.
using numbers_kerning_table_t = std::map<std::uint32_t, std::map<std::uint32_t, float>>;

// Glyph indices above this are refused (logged, left out of the table): a
// set is a handful of glyphs, kerning names glyphs by 16 bits, and a stray
// index from a damaged file must not make the table billions long.
inline constexpr std::uint32_t max_glyph_index = 0xFFFFu;

// The shared tables of a numbers id, built from its records on first use
// and kept for the run (stable by id: every widget of the id shares them).
// A later glyph entry of an index replaces an earlier one, as does a later
// kerning entry of a pair. An id without records gives the shared empty
// table and is looked up again next time.
std::shared_ptr<const numbers_glyph_table_t> numbers_glyphs(std::int32_t numbers_id);
std::shared_ptr<const numbers_kerning_table_t> numbers_kerning(std::int32_t numbers_id);
// Forgets every built table, so that tests can change the records; widgets
// keep the tables they hold.
void reset_numbers_tables_for_testing();

class image_text_t final : public draw::node_t,
                           public writable_position_t<image_text_t, vector2_t>,
                           public writable_scale_t<image_text_t, float>,
                           public writable_align_t<image_text_t>,
                           public writable_color_t<image_text_t>,
                           public writable_round_t<image_text_t> {
public:
    // Horizontal align: left, centre, anything else right. Vertical: top,
    // centre, the glyphs' origin line, anything else bottom.
    static constexpr std::int32_t align_left = -1, align_center = 0, align_right = 1;
    static constexpr std::int32_t align_top = -1, align_middle = 0, align_origin = 1, align_bottom = 2;
    // A prefix or suffix of this value shows none.
    static constexpr std::int32_t no_glyph = -1;

    // What to show: the number is shown unsigned.
    struct number_t {
        std::uint32_t number = 0xFFFFFFFFu;
        std::int32_t prefix = no_glyph;
        std::int32_t suffix = no_glyph;
    };
    // One drawn glyph: the kerning before it, its entry and its box.
    struct child_t {
        float kerning = 0.0f;
        Info::numbers_glyph_t glyph;
        std::shared_ptr<image_box_t> box;
    };

    // Made by pre_shared::make_shared<image_text_t>(...): align (0, 0),
    // opaque white, no rounding, nothing to show until a number setter runs.
    image_text_t(const std::shared_ptr<image_text_t>& self, std::int32_t numbers_id, vector2_t position, float scale,
                 double alpha);

    // Each makes the number record when there is none (every field unset,
    // so that set_prefix alone shows the prefix and the unset number's
    // digits); a changed value advances the content stamp.
    image_text_t& set_number(std::uint32_t n);
    image_text_t& set_prefix(std::int32_t glyph);
    image_text_t& set_suffix(std::int32_t glyph);
    // Shows exactly these glyph indices and drops the number record; a
    // changed list advances the content stamp.
    image_text_t& set_glyphs(std::vector<std::uint32_t> glyphs);

    void draw_unsorted(const draw::state_t&) override { prepare(); }
    void draw_sorted(const draw::state_t& context) override { draw(context); }
    // Rebuilds the glyphs and boxes when the content stamp moved, places the
    // boxes when that or the geometry stamp moved, colours them when any of
    // the three moved; then each box recomputes its own rect.
    void prepare();
    // The boxes in order; a text that is not rounded samples linearly.
    void draw(const draw::state_t& context);

    const number_t* number() const noexcept { return number_.get(); }
    const std::vector<std::uint32_t>& glyph_list() const noexcept { return glyph_list_; }
    const std::vector<child_t>& children() const noexcept { return children_; }
    // The laid-out line in glyph units (unscaled).
    float line_width() const noexcept { return line_width_; }
    // The highest glyph top and lowest glyph bottom in glyph units; +FLT_MAX
    // and −FLT_MAX while no glyph has a picture record.
    float top() const noexcept { return top_; }
    float bottom() const noexcept { return bottom_; }

private:
    number_t& number_record();
    void fill_number_glyphs();
    void rebuild_glyphs();
    void place_children();

    std::int32_t cached_geometry_stamp_ = -1;
    std::int32_t cached_color_stamp_ = -1;
    std::int32_t cached_content_stamp_ = -1;
    std::shared_ptr<const numbers_glyph_table_t> glyphs_;
    std::shared_ptr<const numbers_kerning_table_t> kerning_;
    std::vector<std::uint32_t> glyph_list_;
    std::unique_ptr<number_t> number_;
    bool explicit_glyphs_ = false;
    float line_width_ = 0.0f;
    float top_, bottom_;
    std::vector<child_t> children_;
};

}  // namespace orvik::widget
