#include "battle/hud/turn_order_viewer.h"

#include <cmath>
#include <limits>
#include <utility>

#include "olib/unbuilt.h"

namespace orvik::UI::TURN_ORDER_VIEWER {

namespace {

using object_ptr_t = std::unique_ptr<turn_order_viewer_t::object_t>;
using object_list_t = std::list<object_ptr_t>;

constexpr double unlimited = std::numeric_limits<double>::quiet_NaN();
// The column counter's steps: a unit row, a round marker's row.
constexpr std::int32_t unit_row_step = 30;
constexpr std::int32_t round_row_step = 12;
// A promoted face grows to this many times its scale.
constexpr float promoted_growth = 1.5f;

std::optional<posted_order_t>& pending_storage() {
    static std::optional<posted_order_t> pending;
    return pending;
}

turn_order_viewer_t::unit_t* as_unit(const object_ptr_t& entry) {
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
        object_ptr_t entry = std::move(*it);
        list.erase(it);
        return entry;
    }
    return nullptr;
}

// Moves an entry that stays toward its new slot.
void head_to(turn_order_viewer_t::object_t& entry, point_t slot) {
    entry.start = entry.position;
    entry.position = slot;
}

// Ages each entry of the list; the dead ones are dropped.
void age(object_list_t& list, double dt) {
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->advance(dt))
            ++it;
        else
            it = list.erase(it);
    }
}

const unbuilt::piece_t turn_order_drawing_piece("the drawing of the HUD's turn-order viewer");

}  // namespace

std::optional<posted_order_t>& pending_turn_order() { return pending_storage(); }

void post_turn_order(posted_order_t order) { pending_storage() = std::move(order); }

// --- entries ---------------------------------------------------------------------

turn_order_viewer_t::object_t::object_t(point_t slot)
    : start{slot.x, slot.y + rise_distance}, position(slot), alpha(1.0), time_left(unlimited) {}

bool turn_order_viewer_t::object_t::advance(double dt) {
    if (std::isnan(time_left)) return true;
    if (dt > 0.0) time_left -= dt;
    return time_left > 0.0;
}

turn_order_viewer_t::unit_t::unit_t(const turn_order_record_t& record, point_t slot, bool acting)
    : object_t(slot),
      unit_key(record.key),
      face(record.face),
      side(record.side),
      mark(record.mark),
      scale(made_scale) {
    if (acting) promote(record.sequence);
}

void turn_order_viewer_t::unit_t::promote(std::int32_t new_sequence) {
    if (sequence != 0) return;
    sequence = new_sequence;
    scale = scale * promoted_growth;
    pulsing = true;
}

turn_order_viewer_t::round_t::round_t(std::int32_t round, point_t slot) : object_t(slot), round_number(round) {}

// --- the viewer ----------------------------------------------------------------------

double turn_order_viewer_t::row_y(std::int32_t n) {
    float y = static_cast<float>(n);
    y = y / 30.0f;
    y = y * 47.999996f;
    y = y + 111.0f;
    y = y * 32.0f;
    return std::floor(static_cast<double>(y)) * 0.03125;
}

turn_order_viewer_t::turn_order_viewer_t(const std::shared_ptr<turn_order_viewer_t>& self)
    : UpdateV2::node_t(self), advancer::node_t(self) {
    (void)UpdateV2::attach_to_advancer(*this);
}

void turn_order_viewer_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    if (std::optional<posted_order_t>& pending = pending_storage()) {
        posted_order_t order = std::move(*pending);
        pending.reset();
        apply_turn_order(order.records, order.acting);
    }
    if (state.elapsed <= 0.0) return;
    if (acting_entry_ && !acting_entry_->advance(state.elapsed)) acting_entry_.reset();
    age(shown_entries_, state.elapsed);
    age(leaving_entries_, state.elapsed);
}

void turn_order_viewer_t::apply_turn_order(const std::vector<turn_order_record_t>& records, bool acting) {
    object_ptr_t old_acting = std::move(acting_entry_);
    object_list_t old_list = std::move(shown_entries_);
    acting_entry_.reset();
    shown_entries_.clear();

    auto next = records.begin();
    if (acting) {
        while (next != records.end() && next->kind != turn_order_record_t::unit) ++next;
        if (next != records.end()) {
            const turn_order_record_t& r = *next++;
            const unit_t* old_unit = old_acting ? as_unit(old_acting) : nullptr;
            if (r.sequence != 0 && old_unit && old_unit->unit_key == r.key && old_unit->sequence == r.sequence) {
                acting_entry_ = std::move(old_acting);
                head_to(*acting_entry_, acting_slot);
            } else if (object_ptr_t listed = r.sequence == 0 ? nullptr
                                                              : take_first(old_list, [&r](const object_ptr_t& e) {
                                                                    const unit_t* u = as_unit(e);
                                                                    return u && u->unit_key == r.key;
                                                                })) {
                as_unit(listed)->promote(r.sequence);
                acting_entry_ = std::move(listed);
                head_to(*acting_entry_, acting_slot);
            } else {
                acting_entry_ = std::make_unique<unit_t>(r, acting_slot, true);
            }
        }
    }

    // Acting without a unit record to act: the column stays empty.
    if (acting && !acting_entry_) next = records.end();
    std::int32_t n = 0;
    for (; next != records.end(); ++next) {
        const turn_order_record_t& r = *next;
        const point_t slot{column_x, row_y(n)};
        if (slot.y > lowest_row) break;
        object_ptr_t entry;
        if (r.kind == turn_order_record_t::unit) {
            entry = take_first(old_list, [&r](const object_ptr_t& e) {
                const unit_t* u = as_unit(e);
                return u && u->unit_key == r.key;
            });
            if (entry)
                head_to(*entry, slot);
            else
                entry = std::make_unique<unit_t>(r, slot, false);
            n += unit_row_step;
        } else if (r.kind == turn_order_record_t::round) {
            entry = take_first(old_list, [&r](const object_ptr_t& e) {
                const round_t* round = as_round(e);
                return round && round->round_number == r.key;
            });
            if (entry)
                head_to(*entry, slot);
            else
                entry = std::make_unique<round_t>(r.key, slot);
            n += round_row_step;
        } else {
            continue;
        }
        shown_entries_.push_back(std::move(entry));
    }

    if (old_acting) send_away(std::move(old_acting));
    while (!old_list.empty()) {
        send_away(std::move(old_list.front()));
        old_list.pop_front();
    }
}

void turn_order_viewer_t::send_away(std::unique_ptr<object_t> entry) {
    entry->time_left = leave_seconds;
    entry->start = entry->position;
    entry->position = {leave_x, entry->position.y};
    entry->alpha = 0.0;
    leaving_entries_.push_back(std::move(entry));
}

std::shared_ptr<turn_order_viewer_t> get_turn_order_viewer() {
    static std::weak_ptr<turn_order_viewer_t> remembered;
    if (std::shared_ptr<turn_order_viewer_t> live = remembered.lock()) return live;
    turn_order_drawing_piece.reach();
    auto made = pre_shared::make_shared<turn_order_viewer_t>();
    remembered = made;
    return made;
}

}  // namespace orvik::UI::TURN_ORDER_VIEWER
