/*
 * Plays one motion by laying out, at its start, a graph of timers, callbacks and command nodes
 * that then run on their own. Sufferers with a reaction are first split off into motions of their
 * own; then the hit window, the command groups, the pop events and the end are chained to timers
 * counted from the same start. Observers follow the progress through the shared timing subject.
 * The chains meet in a few anchors: the latest group or hit timer, the last pops and the quit
 * group, which decide when the closing events come. If laying out throws, the motion is logged and
 * ended at once.
 */
#include "battle/presentation/motion_player.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "battle/presentation/motion_commands.h"
#include "olib/log_stream.h"

namespace orvik::Battle::Motion {

namespace {

using Info::Motion::TIMING;

// Log lines of the player name this source and these lines.
constexpr const char* source_path = "battle\\btMotion";
constexpr int line_start_exception = 165;
constexpr int line_start_unknown_exception = 167;

// The shortest wait a timer takes: it ends at the first counted step.
constexpr double smallest_wait = std::numeric_limits<double>::denorm_min();

// The cover reaction starts this long before the hit window opens, the
// evasion this long, the deaths this long before it closes; the deaths wait
// this long after their link is gone.
constexpr double cover_lead = 0.2;
constexpr double avoid_lead = 0.1;
constexpr double death_lead = 0.05;
constexpr double death_delay = 0.1;

using node_ptr = std::shared_ptr<Runner::node_t>;
using subject_ptr = std::shared_ptr<motion_t::timing_subject_t>;

// Raises an event unless the subject is missing or already completed, so callbacks that fire late
// do no harm to a finished sequence.
void raise(const subject_ptr& timing, TIMING event) {
    if (timing && !timing->completed()) timing->notify(event);
}

// Waits until the watched object is gone; ends at its start when it is gone
// already.
class wait_gone_t : public Runner::Interval::node_t {
public:
    // Holds the object weakly, so waiting does not keep it alive. An empty link counts as gone.
    wait_gone_t(const std::shared_ptr<wait_gone_t>& owner, std::weak_ptr<void> watched)
        : Runner::Interval::node_t(owner), watched_(std::move(watched)) {}

protected:
    void run() override {
        if (watched_.expired()) {
            complete();
            return;
        }
        // The base run is reached only while the object lives; from then on tick() checks it at
        // each step.
        Runner::Interval::node_t::run();
    }
    void tick(const inputter::state_t&) override {
        if (watched_.expired()) complete();
    }

private:
    std::weak_ptr<void> watched_;
};

// The death reactions of the listed sufferers behind the anchor; each
// record is taken from its sufferer and freed here, so its token lives on
// only in a capture reaction.
void schedule_deaths(const node_ptr& anchor, const std::vector<std::shared_ptr<suffer_t>>& deaths,
                     gameid::RACE_ID user_kind) {
    for (const auto& sufferer : deaths) {
        // Taking the record out of the sufferer marks the death as scheduled: the clean-up at the
        // end of lay_out() finds no record there and leaves the capture's token alone.
        std::unique_ptr<death_record_t> record = std::move(sufferer->death);
        if (!record) continue;
        const std::int32_t kind = record->kind;
        // Kinds 1 and 2 fade out and 3 to 8 are captures. Kinds 2, 4 and 6 skip the hurt reaction.
        // Kind 6, for instance, gives a capture with play_hurt false, capture kind 2 and message
        // 0; kind 7 gives play_hurt true, capture kind 1 and message 0x108.
        const bool play_hurt = !(kind == 2 || kind == 4 || kind == 6);
        const std::int32_t mode = (kind == 5 || kind == 6) ? 2 : (kind == 7 || kind == 8) ? 1 : 0;
        const std::int32_t code = kind == 7 ? 0x108 : kind == 8 ? 0x10E : 0;

        node_ptr reaction;
        if (kind == 1 || kind == 2) {
            reaction = make_death_fadeout_node(record->puppet, play_hurt);
        } else if (kind >= 3 && kind <= 8) {
            capture_request_t request;
            request.puppet = record->puppet;
            request.party_key = record->value;
            request.cell = sufferer->new_cell;
            request.effect_direction = sufferer->new_direction;
            request.race = user_kind;
            request.message_id = code;
            request.token = record->token;
            request.capture_kind = mode;
            request.play_hurt = play_hurt;
            reaction = make_death_capture_node(std::move(request));
        } else {
            // For any other kind the callback merely holds the puppet until the wait and delay are
            // over, then lets it go.
            reaction = Runner::make_callback([puppet = record->puppet]() mutable { puppet.reset(); });
        }
        // The chain is anchor, wait for the link to go, 0.1 s delay, reaction. The link is copied
        // here because the record is freed at the end of this pass.
        auto wait = pre_shared::make_shared<wait_gone_t>(record->wait_link);
        auto delay = Runner::make_timer(death_delay);
        Runner::then(anchor, wait);
        Runner::then(wait, delay);
        if (reaction) Runner::then(delay, reaction);
    }
}

}  // namespace

// --- records -----------------------------------------------------------------------

std::shared_ptr<suffer_t> make_sufferer() { return pre_shared::make_shared<suffer_t>(); }

// Creates the map at the first call, so a group that is never asked for its slots holds none.
std::unordered_map<const suffer_t*, transform_slot_t>& transform_group_t::slots() {
    if (!sufferer_slots) {
        sufferer_slots = std::make_unique<std::unordered_map<const suffer_t*, transform_slot_t>>(8);
        sufferer_slots->max_load_factor(1.0f);
    }
    return *sufferer_slots;
}

void command_t::check_references(const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared) {
    if (!motion) throw std::invalid_argument("no motion");
    if (!shared) throw std::invalid_argument("no shared");
}

// --- the motion --------------------------------------------------------------------

motion_t::motion_t(const std::shared_ptr<motion_t>& owner, std::int32_t action_id, const motion_entry_t* entry,
                   std::shared_ptr<user_t> user, cell2_t target_cell)
    : Runner::node_t(owner),
      user(std::move(user)),
      action_id(action_id),
      target_cell(target_cell),
      entry(entry),
      timing(std::make_shared<timing_subject_t>()) {
    // Reads the member through this->, because the parameter of the same name has been moved from.
    // The target cell is written into the shared user record, where travel_time_of() reads it.
    user_unit = this->user.get();
    if (this->user) this->user->target_cell = target_cell;
}

bool motion_t::subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                             completion_callback_t on_completed) {
    return timing->subscribe_for(std::move(owner), std::move(on_value), std::move(on_completed));
}

OBSERVABLE::token_t motion_t::subscribe(value_callback_t on_value, completion_callback_t on_completed) {
    return timing->subscribe(std::move(on_value), std::move(on_completed));
}

// Null when no shared pointer owns the motion, which lay_out() reports as an error.
std::shared_ptr<motion_t> motion_t::shared_motion() {
    return std::static_pointer_cast<motion_t>(weak_from_this().lock());
}

// The first sufferer with a given unit key wins; later ones with the same key and null ones are
// ignored.
void motion_t::add_sufferer(const std::shared_ptr<suffer_t>& sufferer) {
    if (!sufferer || sufferer_index.contains(sufferer->unit_key)) return;
    sufferer_index.emplace(sufferer->unit_key, sufferer);
    sufferers.push_back(sufferer);
}

// The end event is raised at most once, even when a failed layout has ended the motion and an end
// callback still fires later. The local reference keeps the object alive until complete() returns.
void motion_t::raise_end_and_expire() {
    const std::shared_ptr<motion_t> keep = shared_motion();
    if (!end_raised_) {
        end_raised_ = true;
        raise(timing, TIMING::end);
    }
    complete();
}

void motion_t::run() {
    try {
        lay_out();
        return;
    } catch (const std::exception& e) {
        LOG::write_line(source_path, line_start_exception, LOG::level_t::error, std::string_view(e.what()));
    } catch (...) {
        LOG::write_line(source_path, line_start_unknown_exception, LOG::level_t::error,
                        std::string_view("Unknown exception."));
    }
    // Whatever was laid out keeps running; the motion itself ends now so
    // that its observers and successors are not left waiting.
    raise_end_and_expire();
}

// Builds the whole graph in one go. Reactions come first, since the lists of deaths and covers
// below must see only the sufferers that stay.
void motion_t::lay_out() {
    const std::shared_ptr<motion_t> self = shared_motion();
    if (!self) throw std::logic_error("A motion must be made by its factory.");
    const gameid::RACE_ID user_kind = user ? user->kind : 0;

    // Sufferers that react with a motion of their own leave this one.
    for (std::size_t i = 0; i < sufferers.size();) {
        const std::shared_ptr<suffer_t> sufferer = sufferers[i];
        if (!sufferer || !sufferer->reaction) {
            ++i;
            continue;
        }
        // Copied before the field is cleared. Clearing it matters: the sufferer joins the new
        // motion, whose own layout would otherwise split it off again without end.
        const reaction_request_t request = *sufferer->reaction;
        sufferer->reaction = nullptr;
        if (const auto it = sufferer_index.find(sufferer->unit_key); it != sufferer_index.end() && it->second == sufferer)
            sufferer_index.erase(it);
        // The index does not advance after the erase, as the next sufferer has moved into this
        // place. The local shared pointer keeps the removed one alive.
        sufferers.erase(sufferers.begin() + static_cast<std::ptrdiff_t>(i));
        sufferer->reacting = true;
        // A nonzero second id chooses the script to play, while the new motion still carries the
        // request's first id as its action id.
        const std::int32_t motion_id = request.second_motion_id != 0 ? request.second_motion_id : request.motion_id;
        const std::shared_ptr<motion_t> reaction = make_motion(request, find_motion(user_kind, motion_id), self);
        reaction->add_sufferer(sufferer);
        reaction->start();
    }

    std::vector<std::shared_ptr<suffer_t>> deaths;
    bool covered = false;
    for (const auto& sufferer : sufferers) {
        if (!sufferer) continue;
        // Records of kind 0 or without a puppet get no reaction; they only lose their token at the
        // end.
        if (sufferer->death && sufferer->death->kind != 0 && sufferer->death->puppet) deaths.push_back(sufferer);
        covered = covered || !sufferer->cover_link.expired();
    }

    const auto shared = std::make_shared<shared_t>();
    shared->travel_time = travel_time_of(*this);
    // The event callbacks hold the subject rather than the motion, so they do not keep the motion
    // alive.
    const subject_ptr events = timing;

    raise(events, TIMING::begin);

    // The hit window: group 1's counts from the end of the travel.
    bool has_window = false;
    node_ptr latest_anchor;
    double latest_time = 0.0;
    if (entry) {
        const motion_window_t first = entry->windows[0];
        motion_window_t second = entry->windows[1];
        // Moves the second window onto the clock of the first. A window without marks stays empty,
        // since its extreme limits absorb the shift.
        const double shift = std::max(smallest_wait, shared->travel_time);
        second.window_begin += shift;
        second.window_end += shift;
        // Two filled windows become one span, gap included. With a travel time of 0.6, a first
        // window of 0.3 to 0.8 and a second of 0.0 to 0.5 (shifted to 0.6 to 1.1) give 0.3 to 1.1,
        // so the length is 0.8.
        motion_window_t window = first;
        if (!second.empty()) {
            window = first.empty() ? second
                                   : motion_window_t{std::min(first.window_begin, second.window_begin),
                                                     std::max(first.window_end, second.window_end)};
        }
        has_window = window.window_end > window.window_begin;
        if (has_window) {
            const double begin = window.window_begin;
            const double start = std::max(smallest_wait, begin);
            const double length = window.window_end - begin;

            if (covered) {
                // With a start of 0.5 and a length of 0.8, the cover begins at 0.3 and is given
                // 1.0, which reaches the window's end at 1.3. A window that opens earlier than 0.2
                // s starts its cover without a lead.
                auto lead = Runner::make_timer(std::max(0.0, start - cover_lead));
                Runner::then(lead, make_cover_node(self, shared, length + cover_lead));
                lead->start();
            }

            auto hit_timer = Runner::make_timer(start);
            auto hit = Runner::make_callback([events] { raise(events, TIMING::hit); });
            auto span = Runner::make_timer(length);
            Runner::then(hit_timer, hit);
            Runner::then(hit, span);
            Runner::then(span, Runner::make_callback([events] { raise(events, TIMING::hit_over); }));
            // Damage hangs on the hit timer beside the hit event, not behind it, and is given the
            // full window length. A null node is left out.
            if (node_ptr damage = make_damage_node(self, length, shared)) Runner::then(hit_timer, damage);
            hit_timer->start();

            auto avoid_lead_timer = Runner::make_timer(start - avoid_lead);
            if (node_ptr avoid = make_avoid_node(self, shared, length)) Runner::then(avoid_lead_timer, avoid);
            avoid_lead_timer->start();

            latest_anchor = hit_timer;
            latest_time = begin;

            if (!deaths.empty()) {
                // Never before the hit: a window of 0.3 to 0.8 starts the deaths at 0.75, but one
                // of 0.30 to 0.32 starts them at 0.30 instead of 0.27.
                auto death_timer = Runner::make_timer(std::max(start, window.window_end - death_lead));
                schedule_deaths(death_timer, deaths, user_kind);
                // Emptied so that the end chain below does not schedule the same deaths again.
                deaths.clear();
                death_timer->start();
            }
        }
    }

    // The user's puppet is watched weakly; once it is gone no light turn is made.
    if (user && !user->puppet.expired()) {
        if (node_ptr turn = make_light_turn_node(user->old_direction, user->puppet)) turn->start();
    }

    // One timer per key, at its absolute time.
    node_ptr quit_anchor;
    double quit_time = 0.0;
    node_ptr last_pop;
    node_ptr last_marked_pop;
    if (entry) {
        for (const auto& [key, commands] : entry->commands) {
            // A key of 0.4 after the travel, with a travel time of 0.6, starts at 1.0.
            const double time = key.time + (key.after_travel ? shared->travel_time : 0.0);
            const double wait = std::max(smallest_wait, time);
            auto group = Runner::make_timer(wait);
            // Commands of a group hang on the tail, which moves on only past a Once node. For Once
            // A, lasting B, Once C and D, A follows the timer, B and C both follow A, and D
            // follows C; B holds up nobody.
            node_ptr tail = group;
            bool has_quit = false;
            for (const auto& command : commands) {
                if (!command) continue;
                if (command->type_id == quit_t::type) has_quit = true;
                node_ptr node = command->make_node(self, shared);
                if (!node) continue;
                if (command->type_id == pop_t::type) {
                    const auto* pop = dynamic_cast<const pop_t*>(command.get());
                    (pop && pop->marked() ? last_marked_pop : last_pop) = node;
                }
                Runner::then(tail, node);
                if (dynamic_cast<Runner::Once::node_t*>(node.get())) tail = node;
            }
            // Started after its successors are attached, as are the other timers here.
            group->start();
            // The map is ordered by raw key time, so absolute waits must be compared. With a
            // travel time of 0.6, the key 0.4 after travel comes before the key 0.5 from the
            // start, yet begins at 1.0. The latest quit group wins; on a tie the earlier one
            // stays.
            if (has_quit && (!quit_anchor || wait > quit_time)) {
                quit_anchor = group;
                quit_time = wait;
            }
            if (!latest_anchor || wait > latest_time) {
                latest_anchor = group;
                latest_time = wait;
            }
        }
    }
    // A script without a quit ends after its latest group or hit timer, whichever starts later.
    // With neither, the anchor stays null.
    if (!quit_anchor) quit_anchor = latest_anchor;

    // The pops' events, one step after the last plain pop (or the latest
    // anchor); without either they are never raised.
    const node_ptr pop_anchor = last_pop ? last_pop : latest_anchor;
    {
        auto next = Runner::make_next_frame();
        auto pop = make_pop_node(self, shared);
        Runner::then(next, pop);
        Runner::then(pop, Runner::make_callback([events, has_window] {
                         raise(events, TIMING::popped);
                         // Without a hit window nothing else raises the hit events, so they follow
                         // the pop at once and observers waiting for them still get both.
                         if (has_window) return;
                         raise(events, TIMING::hit);
                         raise(events, TIMING::hit_over);
                     }));
        if (pop_anchor) Runner::then(pop_anchor, next);
    }
    if (last_marked_pop)
        Runner::then(last_marked_pop, Runner::make_callback([events] { raise(events, TIMING::marked_popped); }));

    // The end, one step after the quit anchor; it does not wait for the
    // death reactions chained beside it.
    auto end_anchor = Runner::make_next_frame();
    if (quit_anchor) Runner::then(quit_anchor, end_anchor);
    // Reached with deaths left only when there was no hit window to time them by.
    if (!deaths.empty()) schedule_deaths(end_anchor, deaths, user_kind);
    // Holding self keeps the motion alive until its end has been raised.
    Runner::then(end_anchor, Runner::make_callback([self] { self->raise_end_and_expire(); }));
    // With nothing to wait for, the end chain starts itself. This comes after the successors are
    // attached.
    if (!quit_anchor) end_anchor->start();

    // Scheduled deaths have given up their records by now, so this touches only those left out
    // above, of kind 0 or without a puppet, and drops their tokens.
    for (const auto& sufferer : sufferers) {
        if (sufferer && sufferer->death) sufferer->death->token.reset();
    }
}

std::shared_ptr<motion_t> make_motion(std::int32_t action_id, const motion_entry_t* entry,
                                      std::shared_ptr<user_t> user, cell2_t target_cell) {
    return pre_shared::make_shared<motion_t>(action_id, entry, std::move(user), target_cell);
}

// A reaction shares the parent's user record and target cell, so its travel time is measured
// between the same two cells. The entry may be null; the layout then has no groups and no hit
// window.
std::shared_ptr<motion_t> make_motion(const reaction_request_t& request, const motion_entry_t* entry,
                                      const std::shared_ptr<motion_t>& parent) {
    if (!parent) throw std::invalid_argument("no motion");
    return make_motion(request.motion_id, entry, parent->user, parent->target_cell);
}

// Factor times the straight distance in cells, counted as at least one cell: from (2,3) to (5,7)
// is 5 cells, and a factor of 0.25 gives 1.25 s. Without a user the distance counts as one cell.
double travel_time_of(const motion_t& motion) {
    if (!motion.entry || motion.entry->travel_factor == 0.0) return 0.0;
    float distance = 0.0f;
    if (const user_t* user = motion.user.get()) {
        const float dx = (static_cast<float>(user->old_cell.x) + 0.5f) - (static_cast<float>(user->target_cell.x) + 0.5f);
        const float dy = (static_cast<float>(user->old_cell.y) + 0.5f) - (static_cast<float>(user->target_cell.y) + 0.5f);
        distance = std::sqrt(dx * dx + dy * dy);
    }
    const double time = motion.entry->travel_factor * std::max(1.0, static_cast<double>(distance));
    // Tested before the lower limit, because std::max would turn a NaN into 0.01 here. A NaN
    // factor thus means no travel, while any other nonzero factor gives at least 0.01 s.
    if (std::isnan(time)) return 0.0;
    return std::max(0.01, time);
}

}  // namespace orvik::Battle::Motion
