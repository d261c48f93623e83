/*
 * Plays short game-time nodes that move or fade puppets around a hit: covering units run to the
 * one they cover and back, evading units step aside, and defeated or captured units fade out. Each
 * node collects its puppets' handles in on_begin, advances them in tick by the seconds of steps
 * that count, and calls complete() when its timeline has run. The handles (offsets, opacity
 * factor, animations) are the shared state: dropping them ends the node's hold on the puppet, so
 * on_end drops them as well. The makers at the end are how these nodes are created from elsewhere.
 */
#include "battle/presentation/reaction_nodes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include "battle/command/battle_texts_access.h"
#include "battle/hud/battle_messages.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/reaction_commands.h"
#include "battle/system/effect_playback.h"
#include "data/enum_texts.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "olib/text_format.h"

namespace orvik::Battle::Motion {

namespace {

using platform::math::vector3_t;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float reaction_nodes_cell = Info::Terrain::cell_size;
constexpr double own_speed = std::numeric_limits<double>::quiet_NaN();

// The running animation of a covering unit and the hurt animation of a
// defeated one, with their request ids.
constexpr std::string_view run_animation = "RUN";
constexpr std::int32_t run_request_id = -2;
constexpr std::string_view hurt_animation = "DAMAGE";
constexpr std::int32_t reaction_nodes_hurt_request_id = 0;

// The top bit of a race record's flag byte: the race has voices.
constexpr std::uint8_t race_has_voices = 0x80;

// A message posted without a holder stays as long as a timed line of the
// message bar.
constexpr double timed_message_seconds = 1.25;

// The game seconds of a step that advances game time, else 0.
double game_seconds(const inputter::state_t& step) {
    // Written as a negated comparison so that a NaN elapsed time also counts as 0. Callers return
    // at once on 0, so paused steps change neither time nor phase.
    if (!step.running || !(step.input_elapsed > 0.0)) return 0.0;
    return step.input_elapsed;
}

// The eased fraction of the runs and steps: fast first, slowing to the end.
double ease_out(double f) { return (2.0 - f) * f; }

// An empty reference gives null, so the result of a weak lock() can be passed in directly; callers
// test the result or hand it to turn, which accepts null.
puppet::implement_t* live_of(const std::shared_ptr<puppet::puppet_t>& puppet) {
    return puppet ? puppet::live_of(puppet.get()) : nullptr;
}

void turn(puppet::implement_t* live, float angle) {
    if (live && live->part()) live->part()->facing = angle;
}

float facing_of(Info::DIR_ID direction) { return Info::direction_polar(direction).angle; }


vector3_t scaled(const vector3_t& v, double factor) {
    const float f = static_cast<float>(factor);
    return {v.x * f, v.y * f, v.z * f};
}

std::shared_ptr<puppet::passive_t> request_run(puppet::implement_t* live) {
    if (!live) return nullptr;
    return puppet::play_animation(live, run_animation, nullptr, run_request_id, false, own_speed);
}

}  // namespace

// --- cover ---------------------------------------------------------------------------

cover_node_t::cover_node_t(const std::shared_ptr<cover_node_t>& owner, std::shared_ptr<motion_t> motion,
                           std::shared_ptr<shared_t> shared, double hold_until)
    : command_t::holder_t(std::move(motion), std::move(shared)),
      Runner::Interval::node_t(owner),
      hold_until(hold_until) {}

// Sufferers without a live cover link or a live puppet get no record, but the node still runs its
// full timeline, so its length does not depend on whether someone covers.
void cover_node_t::on_begin() {
    phase_ = approach;
    phase_time_ = 0.0;
    if (!motion) return;
    for (const std::shared_ptr<suffer_t>& sufferer : motion->sufferers) {
        if (!sufferer) continue;
        const std::shared_ptr<suffer_t> covered = sufferer->cover_link.lock();
        if (!covered) continue;
        std::shared_ptr<puppet::puppet_t> puppet = sufferer->puppet.lock();
        puppet::implement_t* live = live_of(puppet);
        if (!live) continue;

        record_t record;
        record.offset = live->add_offset(true);
        const Info::Terrain::grid_cell_t step = Info::direction_step(sufferer->new_direction);
        const vector3_t from = reaction_cell_world(sufferer->old_cell), to = reaction_cell_world(covered->old_cell);
        // The offset is relative to the runner's own old cell: the way to the covered unit's cell
        // plus a third of a cell along the new direction. With the two cells 2 apart in x and
        // step.x 1, target.x is 2 1/3 cells. The z part is subtracted because grid z runs against
        // world z.
        record.target = {to.x - from.x + static_cast<float>(step.x) * reaction_nodes_cell / 3.0f, to.y - from.y,
                         to.z - from.z - static_cast<float>(step.z) * reaction_nodes_cell / 3.0f};
        record.stand_angle = facing_of(sufferer->new_direction);
        // This is the heading of the way back; the way out adds pi again. For a target straight
        // along +x, atan2 gives pi/2, so the unit runs out at pi/2 and returns at -pi/2. A zero
        // target has no heading, so the standing angle is used for the way out instead.
        record.run_angle = (record.target.x == 0.0f && record.target.z == 0.0f)
                               ? record.stand_angle - pi
                               : std::atan2(record.target.x, record.target.z) - pi;
        turn(live, record.run_angle + pi);
        record.running = request_run(live);
        // Moved in only after the last use of live: the record's reference then keeps the puppet
        // alive for the later turns and runs.
        record.puppet = std::move(puppet);
        records_.push_back(std::move(record));
    }
}

// At most one phase change happens per step, and time beyond the end of a phase is not carried
// into the next one.
void cover_node_t::tick(const inputter::state_t& step) {
    const double s = game_seconds(step);
    if (s <= 0.0) return;
    total_ += s;
    switch (phase_) {
    case approach:
        phase_time_ += s;
        if (phase_time_ < travel_time) {
            const double e = ease_out(phase_time_ / travel_time);
            for (record_t& r : records_) r.offset->set(scaled(r.target, e));
            return;
        }
        // Sets the exact target, since the last eased step stopped short of it, then turns the
        // unit to its standing angle and lets the run animation go.
        for (record_t& r : records_) {
            r.offset->set(r.target);
            turn(live_of(r.puppet), r.stand_angle);
            r.running.reset();
        }
        phase_ = hold;
        return;
    case hold:
        // hold_until is compared with the time since the node began, approach included, not with
        // the length of the hold. If it is shorter than travel_time, the hold lasts until the next
        // counted step.
        if (total_ < hold_until) return;
        for (record_t& r : records_) {
            puppet::implement_t* live = live_of(r.puppet);
            turn(live, r.run_angle);
            r.running = request_run(live);
        }
        phase_ = go_back;
        phase_time_ = 0.0;
        return;
    case go_back:
        phase_time_ += s;
        if (phase_time_ < travel_time) {
            const double e = ease_out(phase_time_ / travel_time);
            // The same easing as on the way out, run from the target towards zero: halfway through
            // the time e is 0.75, so a quarter of the offset is left.
            for (record_t& r : records_) r.offset->set(scaled(r.target, 1.0 - e));
            return;
        }
        // Dropping the records before complete() releases the offsets and run animations as soon
        // as the units are home.
        records_.clear();
        phase_ = done;
        complete();
        return;
    default:
        complete();
        return;
    }
}

void cover_node_t::on_end(bool) { records_.clear(); }

// --- evasion -------------------------------------------------------------------------

avoid_node_t::avoid_node_t(const std::shared_ptr<avoid_node_t>& owner, std::shared_ptr<motion_t> motion,
                           std::shared_ptr<shared_t> shared, double window_length)
    : command_t::holder_t(std::move(motion), std::move(shared)),
      Runner::Interval::node_t(owner),
      out_time(std::min(window_length, step_seconds)),
      back_start(window_length),
      back_end(window_length + step_seconds) {}

// Only sufferers whose outcome is below evaded_below step aside. The direction is set before the
// puppet check, so it applies even to a unit without a live puppet.
void avoid_node_t::on_begin() {
    if (motion) {
        for (const std::shared_ptr<suffer_t>& sufferer : motion->sufferers) {
            if (!sufferer || sufferer->outcome >= evaded_below) continue;
            // Stores a pointer into the sufferer itself, not a copy, so it is valid only as long
            // as the sufferer is.
            sufferer->current_direction = &sufferer->new_direction;
            puppet::implement_t* live = live_of(sufferer->puppet.lock());
            if (!live) continue;
            const float angle = facing_of(sufferer->new_direction);
            turn(live, angle);
            // The step goes backwards, opposite to the new facing, and is kept in grid units; tick
            // converts it to world units.
            const Info::Terrain::grid_point_t back = Info::polar_to_grid(angle + pi, step_cells);
            records_.push_back({live->add_offset(false), back.x, back.z});
        }
    }
    elapsed_ = 0.0;
}

// The position follows from the total elapsed time alone: out until out_time, still until
// back_start, back until back_end. A long step may therefore skip a stretch without leaving a
// wrong offset. With a window shorter than step_seconds, out_time equals back_start and there is
// no still stretch.
void avoid_node_t::tick(const inputter::state_t& step) {
    const double s = game_seconds(step);
    if (s <= 0.0) return;
    elapsed_ += s;
    // Grid to world: scaled by the cell size, with the second grid coordinate negated because
    // world z runs the other way.
    const auto world = [](const record_t& r) { return vector3_t{r.gx * reaction_nodes_cell, 0.0f, -r.gy * reaction_nodes_cell}; };
    if (elapsed_ < out_time) {
        const double e = ease_out(out_time > 0.0 ? elapsed_ / out_time : 1.0);
        for (record_t& r : records_) {
            const vector3_t whole = world(r);
            vector3_t value = r.offset->get();
            value.x = whole.x * static_cast<float>(e);
            value.z = whole.z * static_cast<float>(e);
            r.offset->set(value);
        }
        moving_ = true;
    } else if (elapsed_ < back_start) {
        // The full offset is written once, on the first still step after moving out; later still
        // steps have nothing to change.
        if (!moving_) return;
        moving_ = false;
        for (record_t& r : records_) r.offset->set(world(r));
    } else if (elapsed_ < back_end) {
        const double span = back_end - back_start;
        const double e = ease_out(span > 0.0 ? (elapsed_ - back_start) / span : 1.0);
        for (record_t& r : records_) r.offset->set(scaled(world(r), 1.0 - e));
    } else {
        records_.clear();
        complete();
    }
}

void avoid_node_t::on_end(bool) { records_.clear(); }

// --- deaths --------------------------------------------------------------------------

death_node_t::~death_node_t() { let_go(); }

// Without a live puppet neither handle is taken, and let_go then has nothing to hand on. The
// factor starts at 1.0, which leaves the opacity as it is until the first fade step.
void death_node_t::on_begin() {
    puppet::implement_t* live = live_of(puppet_);
    if (!live) return;
    factor_ = live->add_opacity(1.0);
    if (play_hurt_) hurt_ = puppet::play_animation(live, hurt_animation, nullptr, reaction_nodes_hurt_request_id, false, own_speed);
}

void death_node_t::on_end(bool) { let_go(); }

// Reached from both on_end and the destructor, so the flag makes the handover happen once. The
// members are moved into locals first, which leaves the node empty whatever the runner calls below
// lead to.
void death_node_t::let_go() {
    if (let_go_) return;
    let_go_ = true;
    std::shared_ptr<double> factor = std::move(factor_);
    std::shared_ptr<puppet::puppet_t> puppet = std::move(puppet_);
    hurt_.reset();
    if (!factor || !puppet) return;
    // The unit keeps the opacity it has reached until its puppet goes.
    auto wait = Runner::make_block_one(std::weak_ptr<puppet::puppet_t>(puppet));
    // The factor now belongs to the follow-up of the wait, not to this node. If it were simply
    // dropped here, a faded unit could show again before its puppet is removed.
    Runner::then(wait, Runner::make_discard_one(std::move(factor)));
    // The wait holds only a weak reference, and this node's own one goes before the start, so
    // neither keeps the puppet from going.
    puppet.reset();
    wait->start();
}

death_fadeout_t::death_fadeout_t(const std::shared_ptr<death_fadeout_t>& owner,
                                 std::shared_ptr<puppet::puppet_t> puppet, bool play_hurt)
    : death_node_t(owner, std::move(puppet), play_hurt) {}

void death_fadeout_t::tick(const inputter::state_t& step) {
    const double s = game_seconds(step);
    if (s <= 0.0) return;
    progress_ += s / fade_seconds;
    if (progress_ < 1.0) {
        set_factor(1.0 - progress_);
        return;
    }
    // The exact 0.0 matters: it is the value let_go passes on for the rest of the puppet's life.
    set_factor(0.0);
    complete();
}

death_capture_t::death_capture_t(const std::shared_ptr<death_capture_t>& owner, capture_request_t request)
    : death_node_t(owner, std::move(request.puppet), request.play_hurt),
      stage_time_(std::numeric_limits<double>::min()),
      message_id_(request.message_id),
      stage_(request.capture_kind != 0 ? first_fade_out : to_message),
      race_(request.race),
      party_key_(request.party_key),
      cell_(request.cell),
      effect_direction_(request.effect_direction),
      capture_kind_(request.capture_kind),
      token_(std::move(request.token)) {}

// The base must run first, since it takes the opacity factor and the hurt animation that the
// stages work on.
void death_capture_t::on_begin() {
    death_node_t::on_begin();
    begin_stage();
}

void death_capture_t::begin_stage() {
    switch (stage_) {
    case first_fade_out:
        fade_ = -1;
        stage_time_ = 0.4;
        return;
    case first_hold:
        fade_ = 0;
        stage_time_ = capture_kind_ == 2 ? 0.5 : 0.3;
        // Dropped while the puppet is fully faded, so that it fades in again without the hurt
        // pose.
        hurt_.reset();
        return;
    case fade_in:
        fade_ = 1;
        stage_time_ = 0.4;
        return;
    case to_message:
        // This stage takes no time of its own: it passes straight on to the message. With capture
        // kind 0 the message is thus posted from on_begin, before any step.
        stage_ = message_hold;
        begin_stage();
        return;
    case message_hold:
        fade_ = 0;
        stage_time_ = 0.1;
        show_message();
        return;
    case last_fade_out:
        fade_ = -1;
        stage_time_ = 0.7;
        return;
    default:
        return;
    }
}

void death_capture_t::tick(const inputter::state_t& step) {
    const double s = game_seconds(step);
    if (s <= 0.0) return;
    progress_ += s / stage_time_;
    if (progress_ < 1.0) {
        if (fade_ != 0) set_factor(fade_ < 0 ? 1.0 - progress_ : progress_);
        return;
    }
    // Progress restarts at zero, so time left over from a stage is dropped and a single long step
    // ends no more than one stage.
    progress_ = 0.0;
    if (fade_ != 0) {
        set_factor(fade_ < 0 ? 0.0 : 1.0);
        fade_ = 0;
    }
    // Stages advance by number, so their constants must stay in playing order with finished above
    // the playing ones.
    ++stage_;
    begin_stage();
    if (stage_ < finished) return;
    set_factor(0.0);
    complete();
}

void death_capture_t::on_end(bool cancelled) {
    // The opacity is handed over before the token is released, so whatever waits on the token
    // finds the fade already settled. A cancelled node releases it too.
    death_node_t::on_end(cancelled);
    token_.reset();
}

// A zero message id skips voice and effect as well as the text. For the join message the unit is
// looked up by its party key; if it is not found, the text stays empty and no line is posted.
void death_capture_t::show_message() {
    if (message_id_ == 0) return;
    shared_wstring_t text;
    std::int32_t voice = capture_voice;
    if (message_id_ == join_message) {
        if (const std::shared_ptr<Data::unit_t> unit = Data::find_unit(party_key_)) {
            // The pattern comes from data: only the checked formatter.
            const shared_wstring_t tag = Info::element_icon_tag(unit->race);
            const shared_wstring_t name = unit->name();
            (void)format_counted_string(text, std::u16string_view(battle_text_chars(join_message, 1)), tag.view(),
                                        name.view());
            voice = join_voice;
            (void)play_effect(join_effect,
                              make_effect_target(0, 0.0f, {cell_.x, cell_.y, cell_.level}, 0.0, 0,
                                                 static_cast<std::int32_t>(effect_direction_)),
                              0.0);
        }
    } else {
        text = battle_text_first(message_id_);
    }
    // The voice depends on the race alone and plays before the empty-text check, so it does not
    // need a line to be posted.
    if (const Info::raceinf_t* race = Info::find_raceinf(race_); race && (race->flags & race_has_voices))
        MotionSounds->play_voice(race_, voice);
    if (text.empty()) return;
    std::shared_ptr<void> line;
    UI::post_message_keep(line, text);
    // The timer chain owns the message holder, so the line stays its 1.25 s even if this node ends
    // or is cancelled earlier.
    auto timer = Runner::make_timer(timed_message_seconds);
    Runner::then(timer, Runner::make_discard_one(std::move(line)));
    timer->start();
}

// --- the makers ----------------------------------------------------------------------

void install_reaction_node_makers() {
    // Fills the shared table of makers, replacing what these four slots held; it must run before
    // the slots are called. pre_shared::make_shared supplies the owner reference that the node
    // constructors take as their first argument.
    node_makers_t& makers = node_makers();
    makers.cover = [](const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared,
                      double hold_until) -> node_ref {
        return pre_shared::make_shared<cover_node_t>(motion, shared, hold_until);
    };
    makers.avoid = [](const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared,
                      double window_length) -> node_ref {
        return pre_shared::make_shared<avoid_node_t>(motion, shared, window_length);
    };
    makers.death_fadeout = [](std::shared_ptr<puppet::puppet_t> puppet, bool play_hurt) -> node_ref {
        return pre_shared::make_shared<death_fadeout_t>(std::move(puppet), play_hurt);
    };
    makers.death_capture = [](capture_request_t request) -> node_ref {
        return pre_shared::make_shared<death_capture_t>(std::move(request));
    };
}

}  // namespace orvik::Battle::Motion
