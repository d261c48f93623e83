/*
 * Shows a number or a list of glyph indices as one row of image boxes. The setters change the
 * record or the list and advance the content stamp; the work waits for prepare, which compares
 * three stamps with its cached copies and then builds, places and colours the boxes, each stage
 * forcing the next. Draw uses the boxes as they stand, so prepare must run before it. Glyph
 * measures and kerning come from tables that widgets of the same numbers id share through a cache.
 */
#include "ui/widget/image_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "olib/device_guards.h"
#include "olib/log_stream.h"
#include "olib/pre_shared.h"
#include "olib/rounding.h"
#include "platform/format.h"
#include "platform/gpu.h"

namespace orvik::widget {

namespace {

constexpr const char* source_path = "ui\\widget\\image_text";
constexpr int line_glyph_index_refused = 61;

// The origin is nudged this far from its whole pixel toward the asked
// position, so that a half-pixel position keeps its side after rounding.
constexpr float origin_nudge = 0.15f;
constexpr float half = 0.5f;

// Shared pointers let a widget keep its tables after the cache has been cleared.
struct numbers_tables_t {
    std::shared_ptr<const numbers_glyph_table_t> glyphs;
    std::shared_ptr<const numbers_kerning_table_t> kerning;
};

// Filled on first use per id and kept for the run; main thread only, as
// every widget is.
std::unordered_map<std::int32_t, numbers_tables_t>& tables_cache() {
    static std::unordered_map<std::int32_t, numbers_tables_t> cache;
    return cache;
}

// One empty pair serves the ids without records, so a widget's table pointers are never null and
// rebuild_glyphs can dereference them unchecked.
const numbers_tables_t& empty_tables() {
    static const numbers_tables_t empty{std::make_shared<const numbers_glyph_table_t>(),
                                        std::make_shared<const numbers_kerning_table_t>()};
    return empty;
}

// The reference survives the adding of other ids, since unordered_map does not move its elements,
// but not a clearing of the cache; the callers copy a shared pointer out of it at once.
const numbers_tables_t& tables_of(std::int32_t numbers_id) {
    auto& cache = tables_cache();
    if (const auto it = cache.find(numbers_id); it != cache.end()) return it->second;
    const Info::numbers_set_t set = Info::find_numbers(numbers_id);
    if (set.empty()) return empty_tables();
    auto glyphs = std::make_shared<numbers_glyph_table_t>();
    for (const Info::numbers_glyph_t& g : set.glyphs) {
        if (g.index > max_glyph_index) {
            LOG::write_line(source_path, line_glyph_index_refused, LOG::level_t::warning,
                            platform::format(u"numbers %d: glyph index %u refused", numbers_id, g.index));
            continue;
        }
        // The table only grows here: index 12 put into a table of 10 entries makes it 13 long,
        // with 10 and 11 left as empty glyphs until a record names them.
        if (glyphs->size() <= g.index) glyphs->resize(std::size_t{g.index} + 1);
        (*glyphs)[g.index] = g;
    }
    auto kerning = std::make_shared<numbers_kerning_table_t>();
    for (const Info::numbers_kerning_t& k : set.kerning) (*kerning)[k.first][k.second] = k.adjustment;
    return cache.emplace(numbers_id, numbers_tables_t{std::move(glyphs), std::move(kerning)}).first->second;
}

// The order of the pair matters: 1 before 7 is a different entry from 7 before 1. A pair without
// an entry moves the pen by 0.
float kerning_between(const numbers_kerning_table_t& kerning, std::uint32_t previous, std::uint32_t glyph) {
    const auto first = kerning.find(previous);
    if (first == kerning.end()) return 0.0f;
    const auto second = first->second.find(glyph);
    return second == first->second.end() ? 0.0f : second->second;
}

}  // namespace

std::shared_ptr<const numbers_glyph_table_t> numbers_glyphs(std::int32_t numbers_id) {
    return tables_of(numbers_id).glyphs;
}

std::shared_ptr<const numbers_kerning_table_t> numbers_kerning(std::int32_t numbers_id) {
    return tables_of(numbers_id).kerning;
}

void reset_numbers_tables_for_testing() { tables_cache().clear(); }

// The id is looked up only here, so a widget made before its id had records keeps the empty
// tables.
image_text_t::image_text_t(const std::shared_ptr<image_text_t>& self, std::int32_t numbers_id, vector2_t position,
                           float scale, double alpha)
    : UpdateV2::node_t(self),
      draw::node_t(self, widget_order, widget_depth),
      glyphs_(numbers_glyphs(numbers_id)),
      kerning_(numbers_kerning(numbers_id)),
      top_(FLT_MAX),
      bottom_(-FLT_MAX) {
    this->position = position;
    this->scale = scale;
    this->alpha = alpha;
    // The first prepare always computes.
    cached_geometry_stamp_ = geometry_stamp - 1;
    cached_color_stamp_ = color_stamp - 1;
    cached_content_stamp_ = content_stamp - 1;
}

// set_glyphs destroys the record, so the reference is for use within one setter only.
image_text_t::number_t& image_text_t::number_record() {
    if (!number_) number_ = std::make_unique<number_t>();
    return *number_;
}

image_text_t& image_text_t::set_number(std::uint32_t n) {
    number_t& record = number_record();
    if (record.number != n) record.number = n, detail::advance_stamp(content_stamp);
    return *this;
}

image_text_t& image_text_t::set_prefix(std::int32_t glyph) {
    number_t& record = number_record();
    if (record.prefix != glyph) record.prefix = glyph, detail::advance_stamp(content_stamp);
    return *this;
}

image_text_t& image_text_t::set_suffix(std::int32_t glyph) {
    number_t& record = number_record();
    if (record.suffix != glyph) record.suffix = glyph, detail::advance_stamp(content_stamp);
    return *this;
}

// Rewrites the list as prefix, digits from the highest down, suffix: number 205 with prefix 12 and
// no suffix gives 12, 2, 0, 5. The record must exist, which rebuild_glyphs checks before the call.
void image_text_t::fill_number_glyphs() {
    explicit_glyphs_ = false;
    glyph_list_.clear();
    if (number_->prefix != no_glyph) glyph_list_.push_back(static_cast<std::uint32_t>(number_->prefix));
    // The number is unsigned ("%u": 0xFFFFFFFF shows ten digits, not "-1"),
    // and each decimal digit is itself the glyph index 0 to 9; the prefix and
    // suffix are glyph indices too, not text. The checked formatter, never
    // the C library's.
    for (const char16_t digit : platform::format(u"%u", number_->number))
        glyph_list_.push_back(static_cast<std::uint32_t>(digit - u'0'));
    if (number_->suffix != no_glyph) glyph_list_.push_back(static_cast<std::uint32_t>(number_->suffix));
}

image_text_t& image_text_t::set_glyphs(std::vector<std::uint32_t> glyphs) {
    // Compared before the reset and the move below, which overwrite what it reads. Leaving number
    // mode counts as a change even when the indices come out equal.
    const bool changed = number_ || !explicit_glyphs_ || glyph_list_ != glyphs;
    // The prefix and suffix go with the record, so a later set_number starts with both unset.
    number_.reset();
    explicit_glyphs_ = true;
    glyph_list_ = std::move(glyphs);
    if (changed) detail::advance_stamp(content_stamp);
    return *this;
}

void image_text_t::rebuild_glyphs() {
    if (number_)
        fill_number_glyphs();
    else if (!explicit_glyphs_)
        return;

    std::vector<child_t> children;
    line_width_ = 0.0f;
    top_ = FLT_MAX;
    bottom_ = -FLT_MAX;
    std::uint32_t previous = Info::numbers_glyph_t::no_index;
    for (const std::uint32_t g : glyph_list_) {
        // An index past the table gets no box and no width. A negative prefix other than no_glyph
        // ends up here too: -2 turns into 4294967294.
        if (g < glyphs_->size()) {
            const Info::numbers_glyph_t& entry = (*glyphs_)[g];
            // A glyph whose picture has no record still gets a box and takes its advance; it just
            // has no say in the line's top and bottom.
            if (const Info::imageinf_t* record = Info::find_image_view(entry.image_id)) {
                const float height = record->bottom - record->top;
                // A NaN anchor centres the picture on the origin line: height 16 gives top -8 and
                // bottom 8.
                const float glyph_top = std::isnan(record->anchor_y) ? -half * height : record->anchor_y;
                top_ = std::min(top_, glyph_top);
                bottom_ = std::max(bottom_, glyph_top + height);
            }
            const float k = kerning_between(*kerning_, previous, g);
            auto box = make_image_box(entry.image_id);
            box->set_round(round);
            children.push_back({k, entry, std::move(box)});
            line_width_ += k + entry.advance;
        }
        // A glyph the set lacks still counts as the left side of a pair.
        previous = g;
    }
    // The last glyph counts with its width, not its advance, so no gap trails the line. Two glyphs
    // of advance 10 and width 8 without kerning measure 20 + 8 - 10 = 18.
    if (!children.empty()) line_width_ += children.back().glyph.width - children.back().glyph.advance;
    children_ = std::move(children);
}

void image_text_t::place_children() {
    if (children_.empty()) return;
    const float s = scale;
    const float px = position.x, py = position.y;
    // For example 10.3 rounds to 10 and becomes 10.15, while 10.7 rounds to 11 and becomes 10.85.
    // An exact 10 takes the second branch and also becomes 10.15.
    float x0 = Battle::round_half_even(px);
    x0 = x0 > px ? x0 - origin_nudge : x0 + origin_nudge;

    // The outer glyphs' offsets shift the aligned edge. Centred, with line width 30, offsets 2 and
    // 4 and scale 2, the pen starts (15 - 3) * 2 = 24 left of x0.
    const float first_offset = children_.front().glyph.offset;
    const float last_offset = children_.back().glyph.offset;
    float x = 0.0f;
    if (align_x == align_left)
        x = x0 + first_offset * s;
    else if (align_x == align_center)
        x = x0 - (line_width_ * half - (first_offset + last_offset) * half) * s;
    else
        x = x0 - (line_width_ - last_offset) * s;

    // y is where the glyphs' origin line goes, so the wanted edge is subtracted: top -8 at scale 2
    // under a position of 100 gives 116, and the highest picture then starts at 100.
    float y = 0.0f;
    if (align_y == align_top)
        y = py - s * top_;
    else if (align_y == align_middle)
        y = py - ((bottom_ - top_) * half + top_) * s;
    else if (align_y == align_origin)
        y = py;
    else
        y = py - s * bottom_;
    y = Battle::round_half_even(y);

    // Kerning moves the pen before the box, the advance after it. At scale 2, from 100, kerning -1
    // and advance 10 put the box at 98 and the pen at 118.
    float pen = x;
    for (child_t& child : children_) {
        const float child_x = pen + s * child.kerning;
        child.box->set_position({child_x, y}).set_scale({s, s});
        pen = child_x + s * child.glyph.advance;
    }
}

void image_text_t::prepare() {
    // Setting the next stage's cached stamp one off makes it run even if its own stamp did not
    // move: new boxes have neither place nor colour yet.
    if (cached_content_stamp_ != content_stamp) {
        cached_content_stamp_ = content_stamp;
        cached_geometry_stamp_ = geometry_stamp - 1;
        rebuild_glyphs();
    }
    if (cached_geometry_stamp_ != geometry_stamp) {
        cached_geometry_stamp_ = geometry_stamp;
        cached_color_stamp_ = color_stamp - 1;
        place_children();
    }
    if (cached_color_stamp_ != color_stamp) {
        cached_color_stamp_ = color_stamp;
        for (child_t& child : children_) child.box->set_color(color).set_alpha(alpha);
    }
    // The boxes belong to no container, so nobody else prepares them.
    for (child_t& child : children_) child.box->prepare();
}

void image_text_t::draw(const draw::state_t& context) {
    // Declared outside the condition so that the filter holds for the whole loop below.
    std::optional<graphic::sampler_filter_guard_t> filter;
    if (!round) filter.emplace(platform::gpu::texf::linear);
    for (child_t& child : children_) child.box->draw(context);
}

}  // namespace orvik::widget
