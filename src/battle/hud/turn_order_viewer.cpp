/*
 * Turns posted orders into a moving column of draw widgets. An order waits in one process-wide
 * slot until the viewer's next running step moves it out and hands it to apply_turn_order, which
 * matches its records against the entries already on screen. Ownership of an entry passes between
 * three places: the acting entry, the shown list and the leaving list. The step then ages all
 * three by the elapsed time; an entry's advance eases its values, writes them to its widgets and
 * reports whether it lives on. Destroying an entry takes its drawing out of the draw container.
 */
#include "battle/hud/turn_order_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "battle/command/battle_texts_access.h"
#include "files/binvalue.h"
#include "files/file_names.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "platform/math.h"
#include "ui/screens/offset_matrix.h"

namespace orvik::UI::TURN_ORDER_VIEWER {

namespace {

using object_ptr_t = std::unique_ptr<turn_order_viewer_t::object_t>;
using object_list_t = std::list<object_ptr_t>;

// NaN compares false with everything, itself included, so code that meets this value has to test
// it with std::isnan, not with ==.
constexpr double unlimited = std::numeric_limits<double>::quiet_NaN();
// The column counter's steps: a unit row, a round marker's row.
constexpr std::int32_t unit_row_step = 30;
constexpr std::int32_t round_row_step = 12;
// A promoted face grows to this many times its scale.
constexpr float promoted_growth = 1.5f;
// Fading in, moving to a slot, growing when promoted, leaving.
constexpr double fade_in_seconds = 0.5;
constexpr std::int32_t fade_in_easing = 16;
constexpr double move_seconds = 0.5;
constexpr std::int32_t move_easing = 17;
constexpr double promote_seconds = 0.3;
constexpr std::int32_t promote_easing = 11;
constexpr std::int32_t leave_easing = 0;
// The frame and the fill behind the face; the fill's alpha byte.
constexpr float frame_top = -14.25f;
constexpr float frame_bottom = 13.75f;
constexpr float frame_width = 64.0f;
constexpr std::uint32_t fill_alpha_byte = 0x20;
// The frame colours by side.
constexpr std::uint32_t side_0_colour = 0xC08080FFu;
constexpr std::uint32_t side_1_colour = 0xC0FF8080u;
constexpr std::uint32_t other_side_colour = 0xC0C0C0C0u;
// A marked unit's face outline.
constexpr std::int32_t marked = 2;
constexpr std::uint32_t marked_outline_colour = 0xFFFF0000u;
constexpr float marked_outline_width = 3.0f;
// The round marker's label.
constexpr std::uint32_t round_font_size = 16;  // 15.999999 rounded
constexpr std::int32_t round_align_x = -1;
constexpr std::int32_t round_align_y = 2;
constexpr std::int32_t round_edge_kind = 2;
constexpr std::uint32_t round_edge_colour = 0xFF000000u;
// The file-name table row of pictures.
constexpr std::int32_t picture_file_id = 17;

float_pair_t pair_of(point_t p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

std::uint32_t colour_of_side(std::int32_t side) {
    return side == 0 ? side_0_colour : side == 1 ? side_1_colour : other_side_colour;
}

// "battle\face\ch%03d" for the face number.
std::u16string face_picture_name(std::int32_t face) {
    // Three digits are a minimum, not a limit: 7 gives "007" and 1234 gives "1234". The longest
    // 32-bit value, with its sign and the terminator, takes 12 of the 16 bytes.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", face);
    std::u16string name = u"battle\\face\\ch";
    for (const char* c = digits; *c; ++c) name.push_back(static_cast<char16_t>(*c));
    return name;
}

// The group takes the scale, then the translation to the position.
transform::matrix_ptr_t group_transform(float scale, const float_pair_t& position) {
    transform::matrix_ptr_t offset = make_offset_matrix(position.first, position.second);
    // At a scale of exactly 1 the translation alone is enough. Otherwise the scaling stands on the
    // left of the product, so the position itself is not scaled; the other way round, a scale of 2
    // would put x 10 at 20.
    if (scale == 1.0f) return offset;
    return std::make_shared<const platform::math::matrix_t>(platform::math::scaling(scale, scale, scale) * *offset);
}

template <typename Node>
void leave_draw_container(Node& node) {
    auto& link = node.link();
    // The lock keeps the container alive through the removal. The node's own link is cleared
    // first, and when the container has already gone that is all that happens.
    const std::shared_ptr<draw::container_t> container = link.container.lock();
    link.container.reset();
    if (container) container->remove(&node);
}

std::optional<posted_order_t>& pending_storage() {
    // Built at the first call, so an order can be posted before any viewer exists and waits here
    // until one takes it.
    static std::optional<posted_order_t> pending;
    return pending;
}

turn_order_viewer_t::unit_t* as_unit(const object_ptr_t& entry) {
    // Null for a round marker as well as for an empty pointer, so callers test the result before
    // they read a key.
    return dynamic_cast<turn_order_viewer_t::unit_t*>(entry.get());
}

turn_order_viewer_t::round_t* as_round(const object_ptr_t& entry) {
    return dynamic_cast<turn_order_viewer_t::round_t*>(entry.get());
}

// Takes the first entry of the list that passes the test out of it; null
// when none does.
template <typename Test>
object_ptr_t take_first(object_list_t& list, Test&& test) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!test(*it)) continue;
        // The entry is moved out before its list node is erased, and the loop ends there, so the
        // dead iterator is not used again. Because a match leaves the list, one entry cannot serve
        // two records of the same order.
        object_ptr_t entry = std::move(*it);
        list.erase(it);
        return entry;
    }
    return nullptr;
}

// Moves an entry toward its slot.
void head_to(turn_order_viewer_t::object_t& entry, point_t slot) {
    // This sets only the target. The entry's own advance does the moving, so an entry that gets a
    // new slot on its way simply changes course.
    entry.position.set(pair_of(slot), move_seconds, move_easing);
}

// Ages each entry of the list; the dead ones are dropped.
void age(object_list_t& list, double dt) {
    for (auto it = list.begin(); it != list.end();) {
        // The iterator moves on by itself only past a survivor; after an erase the list hands back
        // the next one.
        if ((*it)->advance(dt))
            ++it;
        else
            it = list.erase(it);
    }
}

}  // namespace

std::optional<posted_order_t>& pending_turn_order() { return pending_storage(); }

void post_turn_order(posted_order_t order) { pending_storage() = std::move(order); }

// --- entries ---------------------------------------------------------------------

std::optional<face_size_t> read_face_size(std::int32_t face) {
    const std::u16string name = face_picture_name(face);
    const char16_t* path = CreateFileName(DataFileNames, picture_file_id, name.c_str());
    // No path, an unreadable file and an unknown picture format all give the same empty answer,
    // which the unit entry's constructor accepts.
    if (!path || !*path) return std::nullopt;
    // Only the header: the size is all the column needs of the file.
    const file_data_t file = LoadFile(path, turn_order_viewer_t::face_header_bytes);
    if (!file || file.size == 0) return std::nullopt;
    const std::optional<platform::image::info_t> info = platform::image::read_info(file.data.get(), file.size);
    if (!info) return std::nullopt;
    return face_size_t{static_cast<float>(info->width), static_cast<float>(info->height)};
}

turn_order_viewer_t::object_t::object_t(point_t slot)
    : position(float_pair_t{static_cast<float>(slot.x), static_cast<float>(slot.y + rise_distance)}),
      alpha(0.0),
      time_left(unlimited) {
    // The fade runs from the 0 set above. The position has no target yet: apply_turn_order sends
    // each new entry to its slot right after making it. For the first row, at y 111, the start is
    // y 831.
    alpha.set(1.0, fade_in_seconds, fade_in_easing);
}

bool turn_order_viewer_t::object_t::advance(double dt) {
    // This test must come first: NaN > 0.0 is false, so without it an entry with no time limit
    // would die at its first step.
    if (std::isnan(time_left)) return true;
    if (dt > 0.0) time_left -= dt;
    // Exactly 0 counts as dead. With 0.5 s left and steps of 0.2 s, the third step brings the time
    // to about -0.1 and ends the entry.
    return time_left > 0.0;
}

turn_order_viewer_t::unit_t::unit_t(const turn_order_record_t& record, point_t slot, bool acting)
    : object_t(slot),
      unit_key(record.key),
      mark(record.mark),
      scale(made_scale),
      pulse_time(unlimited),
      outline_time(unlimited) {
    // The face: the whole picture, its left edge's middle on the row; a
    // picture of another height than the column's is scaled to it. An
    // unreadable one leaves an empty face at scale 1.
    face_picture.file_name = face_picture_name(record.face);
    const std::optional<face_size_t> size = read_face_size(record.face);
    const float w = size ? size->width : 0.0f;
    const float h = size ? size->height : 0.0f;
    face_picture.right = w;
    face_picture.bottom = h;
    face_picture.anchor_x = 0.0f;
    face_picture.anchor_y = -h / 2.0f;
    if (size && h != face_height) {
        // For a picture 46 high the scale is 0.5, anchor_y is -23 and anchor_x becomes (1 - 0.5) *
        // 46 * 0.5 = 11.5. A picture already 23 high keeps scale 1 and anchor_x 0.
        face_scale = face_height / h;
        face_picture.anchor_x = (1.0f - face_scale) * h * 0.5f;
    }

    group = draw::make_has_children(entry_order);
    group->set_depth(1.0f);
    group->set_opacity(1.0);
    side_colour = colour_of_side(record.side);

    frame_line = pre_shared::make_shared<widget::line_box_t>(
        widget::rect_t{0.0f, frame_top, frame_width, frame_bottom}, side_colour, 1.0, 1.0f);
    // Above a display scale of 1 the fill grows to the right and downward by the excess, 0.5 at a
    // scale of 1.5. At 1 or below it matches the frame.
    const float k = static_cast<float>(std::max(0.0, ::DisplayScale - 1.0));
    // The side's colour with its alpha byte replaced: side 0 goes from 0xC08080FF to 0x208080FF.
    const std::uint32_t fill_colour = (side_colour & 0x00FFFFFFu) | (fill_alpha_byte << 24);
    fill_box = pre_shared::make_shared<widget::solid_box_t>(
        widget::rect_t{0.0f, frame_top, frame_width + k, frame_bottom + k}, fill_colour, 1.0);
    face_image = pre_shared::make_shared<widget::image_box_t>(face_picture, widget::vector2_t{0.0f, 0.0f}, face_scale,
                                                              false, 1.0);
    if (mark == marked) {
        outline_colour = marked_outline_colour;
        // Any value but NaN turns on the blink in advance, where this serves as a running clock in
        // seconds.
        outline_time = 1.0;
        face_image->set_outline(marked_outline_width, marked_outline_colour);
    }
    if (acting) promote(record.sequence);
    group->add_child(fill_box);
    group->add_child(frame_line);
    group->add_child(face_image);
}

turn_order_viewer_t::unit_t::~unit_t() {
    // The group is held by a shared pointer, so another holder could outlast the entry; taking it
    // out of its container here ends the drawing together with the entry.
    if (group) leave_draw_container(static_cast<draw::node_t&>(*group));
}

void turn_order_viewer_t::unit_t::promote(std::int32_t new_sequence) {
    // Keeps an entry that already has its sequence from growing a second time.
    if (sequence != 0) return;
    sequence = new_sequence;
    // Multiplied in single precision: 1.3333333 grows to 1.9999999
    // (0x3FFFFFFF), not 2, as the column has always shown it.
    scale.set(scale.to * promoted_growth, promote_seconds, promote_easing);
    if (std::isnan(pulse_time)) pulse_time = 1.0;
    // Makes the next advance write the opacity and the transform even if no eased value changes in
    // that step.
    dirty = true;
}

bool turn_order_viewer_t::unit_t::advance(double dt) {
    // A dead entry stops here with its widgets untouched; the caller destroys it on the false
    // result.
    if (!object_t::advance(dt)) return false;
    const bool faded = alpha.advance(dt);
    if (faded || dirty) group->set_opacity(alpha.current);

    if (!std::isnan(pulse_time)) {
        pulse_time += dt;
        // The brightness f swings between 1 and 0, repeating every pi seconds once the entry is
        // opaque. Multiplying the clock by the alpha means that a wholly transparent entry starts
        // at cos(0) = 1, the white end.
        const double f = std::fabs(std::cos(pulse_time * alpha.current));
        std::uint32_t colour = side_colour & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            std::uint32_t c = (side_colour >> shift) & 0xFFu;
            // Moves the channel toward 255 by the share f. For a channel of 0x80 (128) and f = 0.5
            // this is 128 + 127 * 0.5 = 191.5, cut to 191. The alpha byte was copied above and
            // does not pulse.
            if (c != 0xFFu) c = static_cast<std::uint32_t>(c + (255.0 - c) * f);
            colour |= (c & 0xFFu) << shift;
        }
        frame_line->set_color(colour);
    }

    // Stays empty when the outline neither blinks nor fades in this step, and then the outline is
    // not written at all.
    std::optional<double> g;
    if (!std::isnan(outline_time)) {
        outline_time += dt;
        g = std::fabs(std::cos(outline_time * alpha.current));
    } else if (faded) {
        g = alpha.current;
    }
    if (g && face_image->outline()) {
        const double a = static_cast<double>(outline_colour >> 24);
        // Only the outline's alpha byte follows g: from 255 with g = 0.5, 127.5 is rounded to 128.
        const long byte = std::clamp(std::lround(a * *g), 0L, 255L);
        face_image->set_outline((outline_colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(byte) << 24));
    }

    // Both values must be advanced before the transform is built, so that one matrix carries the
    // new place and the new scale. A step that changes neither builds none.
    if (position.advance(dt)) dirty = true;
    if (scale.advance(dt)) dirty = true;
    if (dirty) {
        dirty = false;
        group->set_transform(group_transform(scale.current, position.current));
    }
    return true;
}

turn_order_viewer_t::round_t::round_t(std::int32_t round, point_t slot) : object_t(slot), round_number(round) {
    label = pre_shared::make_shared<widget::font_text_t>(round_font_size,
                                                         widget::vector2_t{position.current.first,
                                                                           position.current.second},
                                                         0xFFFFFFFFu, 0.0);
    // The label is fully set up, text included, before it is attached for drawing below. It starts
    // at the entry's place below the slot with alpha 0.
    label->set_priority(entry_order);
    label->set_depth(1.0f);
    label->set_align(round_align_x, round_align_y);
    label->edge_kind = round_edge_kind;
    label->edge_color = round_edge_colour;
    // A pattern from the data: through the checked formatter only.
    label->set_text(Battle::format_battle_text(round_text_id, round_number).view());
    (void)UpdateV2::attach_to_draw(*label);
}

turn_order_viewer_t::round_t::~round_t() {
    if (label) leave_draw_container(static_cast<draw::node_t&>(*label));
}

bool turn_order_viewer_t::round_t::advance(double dt) {
    if (!object_t::advance(dt)) return false;
    const float_pair_t before = position.current;
    if (position.advance(dt) && !(position.current == before)) {
        // The label is shifted by the entry's change rather than set to the entry's position, so
        // any offset the label has of its own survives. An entry going from x 10 to 4 shifts it by
        // -6.
        const widget::vector2_t at = label->position;
        label->set_position({at.x + (position.current.first - before.first),
                             at.y + (position.current.second - before.second)});
    }
    (void)alpha.advance(dt);
    label->set_alpha(alpha.current);
    return true;
}

// --- the viewer ----------------------------------------------------------------------

double turn_order_viewer_t::row_y(std::int32_t n) {
    float y = static_cast<float>(n);
    y = y / 30.0f;
    y = y * 47.999996f;
    y = y + 111.0f;
    y = y * 32.0f;
    // Rounds down to a 32nd of a pixel. After one round marker n is 12: 111 + 0.4 * 48 is about
    // 130.2, times 32 is 4166.4, and 4166 / 32 gives 130.1875. After one unit n is 30 and the row
    // is at 159.
    return std::floor(static_cast<double>(y)) * 0.03125;
}

turn_order_viewer_t::turn_order_viewer_t(const std::shared_ptr<turn_order_viewer_t>& self)
    : UpdateV2::node_t(self), advancer::node_t(self) {
    (void)UpdateV2::attach_to_advancer(*this);
}

void turn_order_viewer_t::advance(const inputter::state_t& state) {
    // A paused step leaves the posted order waiting and freezes the entries where they are.
    if (!state.running) return;
    if (std::optional<posted_order_t>& pending = pending_storage()) {
        posted_order_t order = std::move(*pending);
        // Emptied before the order is applied, so one order cannot be applied twice.
        pending.reset();
        apply_turn_order(order.records, order.acting);
    }
    // The order above is taken even in a step without time, but nothing eases or dies then. When
    // time has passed, new entries make their first move in this same step.
    if (state.elapsed <= 0.0) return;
    if (acting_entry_ && !acting_entry_->advance(state.elapsed)) acting_entry_.reset();
    age(shown_entries_, state.elapsed);
    age(leaving_entries_, state.elapsed);
}

// Works by taking every old entry out, letting the records claim those that match, and sending
// away what is left. An entry is therefore in one place at a time, and one that no record claims
// needs no search of its own.
void turn_order_viewer_t::apply_turn_order(const std::vector<turn_order_record_t>& records, bool acting) {
    object_ptr_t old_acting = std::move(acting_entry_);
    object_list_t old_list = std::move(shown_entries_);
    acting_entry_.reset();
    // A list that has been moved from is valid but its content is not specified, so it is cleared
    // before it is filled again.
    shown_entries_.clear();

    // Shared by both passes: the column goes on after the acting record. With acting set and the
    // records round 3, unit A, unit B, the marker is passed over, A takes the acting slot and B
    // the first row at y 111.
    auto next = records.begin();
    if (acting) {
        while (next != records.end() && next->kind != turn_order_record_t::unit) ++next;
        if (next != records.end()) {
            const turn_order_record_t& r = *next++;
            const unit_t* old_unit = old_acting ? as_unit(old_acting) : nullptr;
            // The same key and the same sequence mean the same turn, so the entry stays as it is.
            // If the unit acts again under a new sequence, its waiting entry from the column is
            // promoted instead and the old acting entry leaves.
            if (r.sequence != 0 && old_unit && old_unit->unit_key == r.key && old_unit->sequence == r.sequence) {
                acting_entry_ = std::move(old_acting);
            } else if (object_ptr_t listed = r.sequence == 0 ? nullptr
                                                              : take_first(old_list, [&r](const object_ptr_t& e) {
                                                                    const unit_t* u = as_unit(e);
                                                                    return u && u->unit_key == r.key;
                                                                })) {
                // Takes effect because entries in the shown list still have sequence 0: a promoted
                // one goes to the acting place and from there only to the leaving list.
                as_unit(listed)->promote(r.sequence);
                acting_entry_ = std::move(listed);
            } else {
                // With no entry to reuse, a new one is made already promoted and rises from y 774
                // to the acting slot at 54.
                acting_entry_ = std::make_unique<unit_t>(r, acting_slot, true);
            }
            head_to(*acting_entry_, acting_slot);
        }
    }

    // Acting without a unit record to act: the column stays empty.
    if (acting && !acting_entry_) next = records.end();
    std::int32_t n = 0;
    for (; next != records.end(); ++next) {
        const turn_order_record_t& r = *next;
        const point_t slot{column_x, row_y(n)};
        // With units alone, ten rows fit, from y 111 to 543; the eleventh would be at 591. Old
        // entries whose records come after this point are not claimed and leave the column.
        if (slot.y > lowest_row) break;
        object_ptr_t entry;
        if (r.kind == turn_order_record_t::unit) {
            // A unit listed twice claims its old entries from the top down, so its nearer turn
            // keeps the nearer entry. A reused entry keeps the face, side and mark it was made
            // with; only its slot is new.
            entry = take_first(old_list, [&r](const object_ptr_t& e) {
                const unit_t* u = as_unit(e);
                return u && u->unit_key == r.key;
            });
            if (!entry) entry = std::make_unique<unit_t>(r, slot, false);
            n += unit_row_step;
        } else if (r.kind == turn_order_record_t::round) {
            entry = take_first(old_list, [&r](const object_ptr_t& e) {
                const round_t* round = as_round(e);
                return round && round->round_number == r.key;
            });
            if (!entry) entry = std::make_unique<round_t>(r.key, slot);
            n += round_row_step;
        } else {
            // Passed over before the counter is raised, so an unknown kind leaves no gap in the
            // column.
            continue;
        }
        head_to(*entry, slot);
        shown_entries_.push_back(std::move(entry));
    }

    // Null when the entry was kept as the acting one, since keeping it moved the pointer away.
    if (old_acting) send_away(std::move(old_acting));
    while (!old_list.empty()) {
        send_away(std::move(old_list.front()));
        old_list.pop_front();
    }
}

void turn_order_viewer_t::send_away(std::unique_ptr<object_t> entry) {
    // The same half second drives the countdown, the slide and the fade, so the entry dies as it
    // becomes transparent at the left. The target y is the current y, so a move still under way
    // turns into a level slide.
    entry->time_left = leave_seconds;
    entry->position.set({static_cast<float>(leave_x), entry->position.current.second}, leave_seconds, leave_easing);
    entry->alpha.set(0.0, leave_seconds, leave_easing);
    // Later orders do not search this list: a unit that comes back while its old entry is leaving
    // gets a new one.
    leaving_entries_.push_back(std::move(entry));
}

std::shared_ptr<turn_order_viewer_t> get_turn_order_viewer() {
    // Does not keep the viewer alive; that is up to the holders of the returned pointer.
    static std::weak_ptr<turn_order_viewer_t> remembered;
    if (std::shared_ptr<turn_order_viewer_t> live = remembered.lock()) return live;
    auto made = pre_shared::make_shared<turn_order_viewer_t>();
    remembered = made;
    return made;
}

}  // namespace orvik::UI::TURN_ORDER_VIEWER
