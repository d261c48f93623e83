/*
 * Applies gauge and condition changes through a unit's working record, then turns the outcome into
 * the numbers and differences the output shows. While a skill resolves, change_gauge leaves marks
 * and hit counts, and the condition methods call snapshot before they alter the unit. Afterwards
 * phase_a settles the numbers, the result, a fall or rise and broken links; phase_b runs phase_a
 * first, then compares the snapshot with the unit. The split functions divide a shown amount over
 * several hits.
 */
#include "battle/logic/gauge_changes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/world.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;

// A race whose units going down the battle is told of (bit 2 of the second
// flags byte).
constexpr std::uint8_t race_reports_down = 0x04;
// A race whose units may speak (bit 7 of the flags byte).
constexpr std::uint8_t race_speaks = 0x80;
// A passive that takes part in the notices (bit 0 of its flags).
constexpr std::uint32_t gauge_changes_passive_shown = 0x01;
// A row whose every application counts as one hit (bit 1 of its cost flags).
constexpr std::uint8_t counts_each_hit = Info::Active::cost_flags::one_hit_each;

// j uniform in 0..k from 32-bit draws, the incomplete top range rejected.
template <typename Draw>
std::uint32_t uniform_to(std::uint32_t k, Draw draw) {
    // The span is 64-bit so that k + 1 cannot wrap to 0. For k = 2 the draw 0xFFFFFFFF falls in an
    // incomplete block and is drawn again; for k = 1 no draw is rejected.
    const std::uint64_t span = static_cast<std::uint64_t>(k) + 1;
    constexpr std::uint64_t top = 0xFFFFFFFFu;
    for (;;) {
        const std::uint32_t r = draw();
        if (r / span < top / span || top % span == k) return static_cast<std::uint32_t>(r % span);
    }
}

// A gauge as a whole number: truncated, then limited to 0..maximum.
std::int32_t gauge_changes_whole_clamped(float value, std::int32_t maximum) {
    if (std::isnan(value)) return 0;
    const double v = std::trunc(static_cast<double>(value));
    // A negative maximum counts as 0, which keeps clamp's bounds in order. With a maximum of 100,
    // 0.7 gives 0 and 120.9 gives 100.
    return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(std::max(maximum, 0))));
}

// A real truncated into the 32-bit range (not a number: 0).
std::int32_t gauge_changes_whole(double value) {
    if (std::isnan(value)) return 0;
    // The lower bound is -2147483647, so a caller can negate the result without overflow, as
    // phase_a does.
    constexpr double limit = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -limit, limit));
}

// Shuffles the even parts, then moves single points between neighbours; both steps keep the sum.
// With n = 1 nothing is drawn.
std::vector<std::int32_t> split_with(std::int32_t amount, std::int32_t n, std::uint32_t (*draw)(void*), void* state) {
    std::vector<std::int32_t> parts = even_parts(amount, n);
    auto next = [&] { return draw(state); };
    for (std::uint32_t k = 1; k < parts.size(); ++k) {
        const std::uint32_t j = uniform_to(k, next);
        if (j != k) std::swap(parts[k], parts[j]);
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // A pair with a 0 in it is skipped without a draw, so no part falls below 0.
        if (parts[i] <= 0 || parts[i + 1] <= 0) continue;
        // One draw in four moves a point right, one in four left, and half leave the pair: 1 and 1
        // can become 0 and 2.
        switch (next() % 4) {
            case 0:
                --parts[i];
                ++parts[i + 1];
                break;
            case 1:
                ++parts[i];
                --parts[i + 1];
                break;
            default:
                break;
        }
    }
    return parts;
}

std::uint32_t draw_state(void* state) { return xorshift128_next(*static_cast<xorshift128_state_t*>(state)); }
std::uint32_t draw_engine(void*) { return xorshift128_next(); }

bool gauge_changes_shown(const Info::Passive::passiveinf_t* passive) { return passive != nullptr && (passive->flags & gauge_changes_passive_shown); }

}  // namespace

random_t& duration_engine() {
    static random_t engine;
    return engine;
}

std::int32_t condition_duration(const Info::conditioninf_t& condition, std::int32_t rate_class) {
    const auto& pair = condition.duration[std::clamp(rate_class, 0, 2)];
    // The pair may come in either order: {5, 3} gives 3, 4 or 5. Equal bounds return before any
    // draw, leaving the generator untouched.
    const std::uint8_t low = std::min(pair[0], pair[1]);
    const std::uint8_t high = std::max(pair[0], pair[1]);
    if (low == high) return low;
    // A forecast draws from a copy, so that it leaves the generator as it was.
    random_t forecast_copy = duration_engine();
    random_t& engine = forecast_active() ? forecast_copy : duration_engine();
    return low + static_cast<std::int32_t>(uniform_to(high - low, [&engine] { return engine.next(); }));
}

std::vector<std::int32_t> even_parts(std::int32_t amount, std::int32_t n) {
    if (amount < 0 || n < 1) throw std::invalid_argument("even_parts: needs amount >= 0 and n >= 1");
    // Rounding up overshoots by less than n, so one pass of decrements is enough: 10 over 3 starts
    // as 4, 4, 4 and ends as 3, 3, 4.
    const auto share = static_cast<std::int32_t>(std::ceil(static_cast<double>(amount) / n));
    std::vector<std::int32_t> parts(static_cast<std::size_t>(n), share);
    std::int64_t sum = static_cast<std::int64_t>(share) * n;
    while (sum != amount) {
        for (std::int32_t& part : parts) {
            if (sum < amount) {
                ++part;
                ++sum;
            } else if (sum > amount && part > 0) {
                --part;
                --sum;
            }
            if (sum == amount) break;
        }
    }
    return parts;
}

std::vector<std::int32_t> split_number(std::int32_t amount, std::int32_t n, xorshift128_state_t& state) {
    return split_with(amount, n, draw_state, &state);
}

std::vector<std::int32_t> split_number(std::int32_t amount, std::int32_t n) {
    return split_with(amount, n, draw_engine, nullptr);
}

namespace ActiveWork {

// --- gauges -----------------------------------------------------------------

bool unit_t::change_gauge(std::int32_t gauge, std::int32_t direction, const activeinf_t* row, bool absolute,
                          bool silent, bool no_endure, bool defer_down, float amount) {
    if (gauge != life_gauge && gauge != second_gauge_index) throw std::invalid_argument("change_gauge: no such gauge");
    Logic::unit_t& u = *unit;
    const auto g = static_cast<std::size_t>(gauge);

    // Recorded ahead of the zero-amount return, so a change of 0 still leaves its mark and can
    // count as a hit.
    if (!silent) {
        hit_record_t& record = *output->hit_record(view(), true);
        record.numbers.add(gauge, direction == gauge_raise ? 1 : -1);
        if (row != nullptr && (row->cost_flags & counts_each_hit)) ++record.hit_counts[g];
    }

    // Puts the life in place and keeps the pending fall in step with it.
    auto store_life = [&](float value) {
        // A deferred change that leaves life under 1 sets keep_up; a later store at 1 or more, or
        // one without defer_down, clears it.
        const bool pending = defer_down && value < 1.0f;
        if (u.keep_up != pending) {
            u.keep_up = pending;
            u.update_down_state();
        }
        u.set_life(value);
    };

    // Adding 0 still stores the life, because keep_up must follow this call's defer_down. An
    // absolute 0 goes on instead and empties the gauge.
    if (amount == 0.0f && !absolute) {
        if (gauge == life_gauge) store_life(u.life());
        return false;
    }

    const bool alive_was = u.life() >= 1.0f;
    const float cur = gauge == life_gauge ? u.life() : u.second_gauge();
    const float max = u.status()[g];

    float now = amount;
    // A raise starts from at least 0 and a loss from at most the maximum. With a maximum of 100,
    // -20 raised by 30 gives 30, and 120 lowered by 30 gives 70.
    if (!absolute) {
        if (amount > 0.0f)
            now = amount + (cur >= 0.0f ? cur : 0.0f);
        else
            now = amount + (cur <= max ? cur : max);
    }

    if (gauge == life_gauge) {
        // Endurance needs a unit that was up before the change: life 30 hit for 500 stays at 1 if
        // a passive holds.
        if (now < 1.0f && alive_was && !no_endure) {
            for (auto [it, end] = u.efficacy_rows(EFFICACY_ID::endurance); it != end; ++it) {
                if (it->second != nullptr && output->passive_holds(u, *this, *it->second, false)) now = 1.0f;
            }
        }
        if (now < 1.0f) {
            // Inside a forecast the defeat is noted by key and life is held at 1. Coming after
            // endurance, this does not list a unit that a passive kept up.
            if (const auto scope = current_forecast()) {
                scope->defeated_units.insert(u.key());
                now = 1.0f;
            }
        }
        store_life(now);
    } else {
        u.set_second_gauge(now);
    }

    if (!silent) {
        // Each change overwrites the unit's record, so the last one stands, shown within
        // 0..maximum even when now lies outside.
        const std::int32_t maximum = gauge_changes_whole(max);
        auto& records = gauge == life_gauge ? output->life_records : output->second_records;
        records[&view()] = {gauge_changes_whole_clamped(now, maximum), maximum};
    }
    // True when life crossed 1 in either direction, so a revival reports it as much as a fall.
    return (u.life() >= 1.0f) != alive_was;
}

bool unit_t::change_gauge_by(std::uint16_t descriptor, std::int32_t direction, const activeinf_t* row,
                             bool defer_down, float amount) {
    const auto kind = static_cast<std::uint8_t>(descriptor & 0xFF);
    const auto flags = static_cast<std::uint8_t>(descriptor >> 8);
    // An unknown kind returns here, before change_gauge would throw. Descriptor 0x2001 has kind 1
    // and flags 0x20, so the amount replaces the life.
    if (kind != gauge_descriptor::life && kind != gauge_descriptor::second) return false;
    return change_gauge(kind == gauge_descriptor::life ? life_gauge : second_gauge_index, direction, row,
                        (flags & gauge_descriptor::replaces) != 0, false, false, defer_down, amount);
}

// --- the state before the first change ----------------------------------------

void unit_t::snapshot() {
    // Must run before the unit is altered. Each piece is taken once and kept, so the finishing
    // phases see the net difference however many changes came between.
    Logic::unit_t& u = *unit;
    if (!conditions_before) conditions_before = std::make_unique<std::vector<Info::CONDITION_ID>>(u.condition_keys());
    if (!flying_before) flying_before = std::make_unique<std::uint8_t>(u.has_efficacy(EFFICACY_ID::flies) ? 1 : 0);
    auto links = [&u](Info::CONDITION_ID id, std::vector<std::shared_ptr<Logic::unit_t>> (Logic::unit_t::*list)() const) {
        auto record = std::make_unique<links_before_t>();
        record->held = u.has_condition(id) ? 1 : 0;
        if (record->held)
            for (const auto& linked : (u.*list)()) record->units.push_back(linked);
        return record;
    };
    // The first record pairs with the b links and the second with the a links; phase_a must
    // compare each with the same list.
    if (!first_links_before) first_links_before = links(links_b_condition, &Logic::unit_t::condition_links_b);
    if (!second_links_before) second_links_before = links(links_a_condition, &Logic::unit_t::condition_links_a);
}

// --- conditions --------------------------------------------------------------

bool unit_t::add_condition(const Info::conditioninf_t* condition, std::shared_ptr<condition_holder_t>* holder) {
    if (condition == nullptr) {
        if (holder != nullptr) holder->reset();
        return false;
    }
    return add_condition_for(condition, condition_duration(*condition, unit->side_index()), holder);
}

bool unit_t::add_condition_for(const Info::conditioninf_t* condition, std::int32_t turns,
                               std::shared_ptr<condition_holder_t>* holder) {
    snapshot();
    Logic::unit_t& u = *unit;
    // Flight is read on both sides of the change, and flying_flag is written only when the two
    // differ.
    const bool flew = u.has_efficacy(EFFICACY_ID::flies);
    if (!u.add_condition(condition, turns, is_current != 0, holder)) return false;
    const bool flies = u.has_efficacy(EFFICACY_ID::flies);
    if (flies != flew) flying_flag = flies ? 1 : 0;
    return true;
}

std::int32_t unit_t::remove_condition(Info::CONDITION_ID id) {
    snapshot();
    const std::size_t givings = unit->remove_condition_giving(id);
    // 0 means nothing was removed, 1 exactly one giving, -1 more than one.
    if (givings == 0) return 0;
    return givings == 1 ? 1 : -1;
}

// --- notes -------------------------------------------------------------------

void unit_t::mark(std::uint32_t id) {
    if (id != 0) output->marks[&view()].push_back(id);
}

void unit_t::note(std::uint32_t id, std::int32_t kind) { output->notes[kind][&view()].push_back(id); }

// Adds a note for each shown row, so an owner with two such rows is noted twice.
void unit_t::note_passives(Info::Passive::EFFICACY_ID efficacy, std::int32_t kind) {
    for (auto [it, end] = unit->efficacy_rows(efficacy); it != end; ++it)
        if (gauge_changes_shown(it->second)) note(static_cast<std::uint32_t>(it->second->owner), kind);
}

void unit_t::note_table_match(Info::Passive::EFFICACY_ID efficacy, const activeinf_t& row, std::int32_t kind) {
    if (!unit->has_efficacy(efficacy)) return;
    // The row's passive owner key: the rows that name passives carry it in
    // their motion field.
    const std::int32_t owner = row.motion;
    for (const Info::Passive::passiveinf_t& passive : Info::Passive::find_by_owner(owner)) {
        if (passive.efficacy == efficacy && gauge_changes_shown(&passive)) {
            note(static_cast<std::uint32_t>(owner), kind);
            return;
        }
    }
}

// --- the finishing phases ---------------------------------------------------

void unit_t::phase_a(active_computer_t& computer, action_input_t&, const activeinf_t* target_row, bool) {
    // The flag is cleared before the work, so a later call, such as the one from phase_b, does
    // nothing.
    if (!phase_a_pending) return;
    phase_a_pending = 0;
    Logic::unit_t& u = *unit;
    using numbers = number_map_t;

    hit_record_t* record = computer.hit_record(view(), false);
    // Removing before adding leaves a single no_effect entry. The gauge loop below takes it out
    // again once it has a number to show.
    if (result < 0 && affected) {
        record = computer.hit_record(view(), true);
        record->numbers.remove(numbers::no_effect);
        record->numbers.add(numbers::no_effect, 0);
    }

    const bool is_user = this == computer.acting;
    if (record != nullptr) {
        for (std::int32_t g : {life_gauge, second_gauge_index}) {
            const std::int32_t mark_kind = g == life_gauge ? numbers::life_mark : numbers::second_mark;
            if (!record->numbers.contains(mark_kind)) continue;
            const auto gi = static_cast<std::size_t>(g);
            float now = g == life_gauge ? u.life() : u.second_gauge();
            float old = gauge_before[gi];
            // Clamping both ends hides what lies past the limits: from 30 to -20 the loss is 30
            // with the flag and 50 without. The acting unit is not clamped this way.
            if (target_row != nullptr && (target_row->flags & Info::Active::flags::clamp_gauges) && !is_user) {
                const float max = u.status()[gi];
                now = std::clamp(now, 0.0f, std::max(max, 0.0f));
                old = std::clamp(old, 0.0f, std::max(max, 0.0f));
            } else if (old < 0.0f) {
                old = 0.0f;
            }
            std::int32_t change = gauge_changes_whole(static_cast<double>(now - old));
            // The losses are positive amounts, so adding one back shrinks the loss: -50 with a
            // loss of 20 leaves -30.
            if (relocation) {
                // Losses shown with the relocation are not shown twice.
                for (const std::int32_t loss : {relocation->second_loss, relocation->first_loss})
                    if (loss > 0) change = gauge_changes_whole(static_cast<double>(change) + loss);
                if (change >= 0 && result < 2) continue;
            }
            // A net change of 0 takes its direction from the marks: +1, +1 and -1 show 0 restored,
            // while +1 and -1 show 0 lost.
            std::int64_t total = change;
            if (change == 0)
                for (const std::int32_t mark_value : record->numbers.values(mark_kind)) total += mark_value;
            const bool raise = total > 0;
            const std::int32_t kind = g == life_gauge ? (raise ? numbers::life_restored : numbers::life_lost)
                                                      : (raise ? numbers::second_restored : numbers::second_lost);
            const std::int32_t amount = std::max(raise ? change : -change, 0);
            // The marks give way to the final figure, and an earlier no_effect or figure of the
            // same kind goes too.
            record->numbers.remove(mark_kind);
            record->numbers.remove(numbers::no_effect);
            record->numbers.remove(kind);
            const std::int32_t hits = std::max(record->hit_counts[gi], 1);
            if (hits < 2) {
                record->numbers.add(kind, amount);
            } else {
                // 45 over 3 hits starts as 15, 15, 15 and may come out as 14, 16, 15. The draws
                // come from the process-wide engine.
                for (const std::int32_t part : split_number(amount, hits)) record->numbers.add(kind, part);
            }
        }
    }

    if (relocation && relocation->shown && relocation->first_loss != 0) {
        number_map_t& shown_numbers = computer.relocation_numbers[&view()];
        shown_numbers.remove(numbers::no_effect);
        shown_numbers.add(numbers::life_lost, std::max(relocation->first_loss, 0));
    }

    // Covering overrides any earlier result. Otherwise an undecided one is settled by whether
    // down_state has left 0 since down_before was taken.
    if (covered_by != 0) result = evaded;
    if (result == undecided) result = down_state() != 0 && down_before == 0 ? hostile_hit : missed;

    // The unit turns to face the user: d points away from the user, so (d + 2) % 4 points back,
    // and d = 1 gives 3. A unit covering another uses that one's starting cell.
    if (!is_user && (result > 1 || result < -1)) {
        ActiveWork::unit_t& user = *computer.acting;
        cell_t toward = cell_before;
        if (const auto covered = covers.lock()) toward = covered->cell_before;
        const std::int32_t d = direction_or_facing(user.cell_before, toward, user.facing_before);
        u.set_position(u.cell(), (d + 2) % 4);
    }

    measured = 1;
    alive_before = gauge_before[0] >= 1.0f ? 1 : 0;
    alive_after = u.life() >= 1.0f ? 1 : 0;

    if (alive_before != alive_after) {
        const std::int32_t d = down_state();
        if (d != 0) {
            // u.remove_condition acts on the unit itself and, unlike this record's own method,
            // takes no snapshot here; without this call phase_b could miss the loss.
            snapshot();
            (void)u.remove_condition(any_condition_bit_5);
        }
        // State 1 gains the fallen condition. Other states lose it, which covers a rise as well as
        // state 2.
        if (d == 1) {
            if (const Info::conditioninf_t* fallen = Info::find_conditioninf(fallen_condition))
                (void)add_condition(fallen, nullptr);
        } else {
            snapshot();
            (void)u.remove_condition(fallen_condition);
        }
    }

    // When a link held before is gone, this unit is also taken out of the other's linked_units.
    // The current list is read after the fall or rise above, so links ended there count.
    auto drop_lost_links = [&](const std::unique_ptr<links_before_t>& before,
                               std::vector<std::shared_ptr<Logic::unit_t>> (Logic::unit_t::*list)() const) {
        if (!before || !before->held) return;
        const auto now_linked = (u.*list)();
        for (const auto& weak : before->units) {
            const auto linked = weak.lock();
            if (!linked || find_unit(linked->key()) != linked.get()) continue;
            if (std::find(now_linked.begin(), now_linked.end(), linked) != now_linked.end()) continue;
            // The other unit's state is captured before its links are cut, since its own finishing
            // phases may still compare them.
            if (ActiveWork::unit_t* other = computer.work_of(*linked)) other->snapshot();
            auto& links = linked->linked_units;
            links.erase(std::remove_if(links.begin(), links.end(),
                                       [&u](const std::weak_ptr<Logic::unit_t>& w) {
                                           const auto l = w.lock();
                                           return l.get() == &u;
                                       }),
                        links.end());
        }
    };
    drop_lost_links(first_links_before, &Logic::unit_t::condition_links_b);
    drop_lost_links(second_links_before, &Logic::unit_t::condition_links_a);
}

void unit_t::phase_b(active_computer_t& computer, action_input_t& input, const activeinf_t* target_row,
                     bool is_acting) {
    // phase_a may add or remove conditions, so it has to finish before the differences are taken.
    phase_a(computer, input, target_row, is_acting);
    if (!phase_b_pending) return;
    phase_b_pending = 0;
    Logic::unit_t& u = *unit;

    if (conditions_before) {
        // set_difference needs both lists in ascending order, which condition_keys has to provide.
        // Before {1, 2} and now {2, 3} gives gained 3 and lost 1.
        const std::vector<Info::CONDITION_ID> now = u.condition_keys();
        condition_change_t change;
        std::set_difference(now.begin(), now.end(), conditions_before->begin(), conditions_before->end(),
                            std::back_inserter(change.gained));
        std::set_difference(conditions_before->begin(), conditions_before->end(), now.begin(), now.end(),
                            std::back_inserter(change.lost));
        if (!change.gained.empty() || !change.lost.empty()) computer.condition_changes[&view()] = std::move(change);
    }

    const bool flies = u.has_efficacy(EFFICACY_ID::flies);
    if (flying_before && (*flying_before != 0) != flies) computer.flying_changes[&view()] = flies ? 1 : 0;

    const bool alive_now = u.life() >= 1.0f;
    if (gauge_before[0] >= 1.0f && !alive_now && (u.race_info().flags2 & race_reports_down)) {
        if (world_t* system = current_world())
            system->link_units(u.team() == 1 ? 1 : 0, u.race());
    }

    // Read before suicide, so that down_after and the voice test keep the state the unit ended in.
    const std::int32_t d = down_state();
    // A unit out of the battle leaves the field; its record keeps it alive.
    if (d == 2) (void)u.suicide();
    down_after = d;
    cell_after = u.cell();
    facing_after = u.facing();
    acting_voice = is_acting && (u.race_info().flags & race_speaks) && !u.has_efficacy(EFFICACY_ID::silent) && d == 0
                       ? 1
                       : 0;
    if (appeared) affected = 1;

    // After a relocation the marker looks back along the path, and that function tests enabled
    // itself. Otherwise it moves only if enabled and the new cell's terrain is accepted.
    if (u.home_marker && cell_before != u.cell()) {
        if (relocation)
            update_marker_along_line(u, cell_before, u.cell());
        else if (u.home_marker->enabled)
            (void)marker_set(*u.home_marker, u.cell());
    }
}

}  // namespace ActiveWork

}  // namespace orvik::Logic
