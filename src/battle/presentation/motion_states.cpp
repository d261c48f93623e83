/*
 * Turns a computed move or active skill into chains of runner nodes and takes the UI machine back
 * to the state below once they have run. on_start unwraps the event payload and hands it to
 * play_one or play_all, which let the virtual play() extend a chain, add the closing part and then
 * start it. The closing callback, a resume and the destructor all meet in pop_once, where
 * pop_pending_ lets a single pop through. The free functions build shorter chains for ley-line
 * changes and for putting a unit back; append_reimyaku_changes leaves the starting to its caller.
 */
#include "battle/presentation/motion_states.h"

#include <exception>
#include <utility>

#include "battle/flow/event_payloads.h"
#include "battle/hud/hud_panel.h"
#include "battle/logic/active_output.h"
#include "battle/logic/move_computer.h"
#include "battle/presentation/after_images.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/unit_operations.h"
#include "battle/presentation/view_reimyaku.h"
#include "battle/presentation/view_unit.h"
#include "olib/log_stream.h"

namespace orvik::Battle {

namespace {

// The unit the camera turns to before an output is shown, and the output's
// first-action flag, taken (cleared) by the first entry that reads it.
gameid::UNIT_ID actor_key(const Logic::move_output_t& output) { return output.mover_id; }
gameid::UNIT_ID actor_key(const Logic::active_output_t& output) { return output.user_key; }

// Reading the flag writes to the shared output, so the same output played a second time gets the
// short waits (0.0 and 0.1 s) instead of 0.225 s on both sides.
bool take_first_action(Logic::move_output_t& output) { return std::exchange(output.ai_mark, 0) != 0; }
bool take_first_action(Logic::active_output_t& output) { return std::exchange(output.first_action, 0) != 0; }

}  // namespace

// --- ley-line changes, put back, busy handles ------------------------------

Runner::node_ref_t append_reimyaku_changes(const Runner::node_ref_t& chain, const reimyaku_change_list_t& list,
                                           bool wait) {
    Runner::node_ref_t out = chain;
    const std::int32_t mode = list.side_code;
    for (const reimyaku_change_list_t::entry_t& entry : list.claims) {
        const std::uint32_t key = entry.id;
        const std::int32_t state = entry.mark;
        // The lambda captures three plain values, not the entry, because it runs after this
        // function has returned and the list may be gone by then.
        out = Runner::then_node(out, Runner::make_callback([key, mode, state] { View::update_reimyaku(key, mode, state); }));
    }
    // One timer serves the whole list: three claims with wait give three callbacks and then a
    // single pause of 0.35 s.
    if (wait && !list.claims.empty()) out = Runner::then_node(out, Runner::make_timer(reimyaku_change_wait));
    return out;
}

void apply_reimyaku_changes(const reimyaku_change_list_t& list) {
    const Runner::node_ref_t chain(Runner::make_next_frame());
    // The extended chain that comes back is dropped, since nothing more is added; starting the
    // head below also runs what hangs behind it.
    append_reimyaku_changes(chain, list, false);
    chain.start();
}

void put_unit_back(Info::Terrain::grid_cell_t cell, gameid::UNIT_ID key, std::int32_t direction) {
    Runner::node_ref_t chain(Runner::make_next_frame());
    chain = Runner::then_node(chain, View::make_place_callback(key, cell.x, cell.z, direction));
    chain = Runner::then_node(chain, View::make_look_at_callback(key, motion_look_seconds));
    chain.start();
}

std::shared_ptr<std::int32_t> make_busy_handle() {
    auto handle = std::make_shared<std::int32_t>(0);
    // The container gets a weak pointer, so the returned handle is the sole owner. A caller must
    // store it for as long as the scene should stay busy; ignoring the result ends that at once.
    if (std::shared_ptr<Apothanasia::container_t> container = UpdateV2::find_apothanasia_container())
        container->push(std::weak_ptr<void>(handle));
    return handle;
}

// --- the one pop -----------------------------------------------------------

_base_motion_state_t::_base_motion_state_t(const std::shared_ptr<_base_motion_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_state_t(self, std::move(context), argument) {
    // Without a machine the reference stays empty, and a later pop_once clears its flag and
    // returns without asking for anything.
    if (UI::screen_machine_t* m = machine()) machine_ref_ = static_cast<UpdateV2::node_t&>(*m).weak_from_this();
}

_base_motion_state_t::~_base_motion_state_t() {
    if (!pop_pending_) return;
    // A destructor must not throw: the machine refuses pops while it exits
    // a state or shuts down, which is when states are usually dropped.
    try {
        pop_once();
    } catch (const std::exception& e) {
        DebugPrintf("A motion state could not return: %s", e.what());
    } catch (...) {
        DebugPrintf("A motion state could not return.");
    }
}

void _base_motion_state_t::pop_once() {
    if (!pop_pending_) return;
    // Cleared before the machine is called: the pop may drop this state, and its destructor would
    // otherwise ask for a second pop and take away the state below as well.
    pop_pending_ = false;
    // The locked pointer is held to the end of the function, so the machine cannot be destroyed
    // while it carries out the pop.
    const std::shared_ptr<UpdateV2::node_t> alive = machine_ref_.lock();
    UI::screen_machine_t* const m = machine();
    if (!alive || !m) return;
    (void)m->pop_state(Any::any_t(), false);
}

std::shared_ptr<Runner::node_t> _base_motion_state_t::make_closing_callback() {
    std::weak_ptr<UI::screen_state_t> weak = weak_from_this();
    _base_motion_state_t* const self = this;
    return Runner::make_callback([weak, self] {
        const std::shared_ptr<UI::screen_state_t> state = weak.lock();
        // The raw self may be touched only after the lock has succeeded. The local state pointer
        // then keeps the object alive until the callback returns, even when the pop makes the
        // machine let go of it.
        if (!state || !self->pop_pending_) return;
        // The machine goes back from its current state: with another state
        // over this one the pop waits for the resume.
        const std::shared_ptr<UpdateV2::node_t> alive = self->machine_ref_.lock();
        UI::screen_machine_t* const m = self->machine();
        if (!alive || !m || m->current_state().get() != static_cast<StateMachine::internal::untyped_state_t*>(self))
            return;
        self->pop_once();
    });
}

// --- entry -----------------------------------------------------------------

template <typename T>
void base_motion_state_t<T>::on_start(bool resumed, const Any::any_t& argument) {
    if (resumed) {
        pop_once();
        return;
    }
    keep_until_exit(UI::hud_hide_token());

    // Kept alive for the length of the entry; the chains hold it weakly.
    const std::shared_ptr<UI::screen_state_t> keep = weak_from_this().lock();

    if (const Any::any_t* payload = event_payload(argument)) {
        if (const auto* one = payload->get_if<std::shared_ptr<T>>()) {
            if (*one) return play_one(*one);
        } else if (const auto* several = payload->get_if<std::vector<std::shared_ptr<T>>>()) {
            return play_all(*several);
        }
    }
    // Reached without a payload, with one of another type, or with a null shared output. No chain
    // exists in these cases, so without this pop the state would stay on the machine with nothing
    // to end it.
    pop_once();
}

template <typename T>
void base_motion_state_t<T>::play_one(const std::shared_ptr<T>& output) {
    double before = motion_wait_before;
    double after = motion_wait_after;
    // The two timers add up to 0.45 s for the first motion of an action (0.225 + 0.225) and to 0.1
    // s for later ones.
    if (take_first_action(*output)) {
        before = first_action_wait_before;
        after = first_action_wait_after;
    }
    Runner::node_ref_t chain(Runner::make_next_frame());
    chain = Runner::then_node(chain, Runner::make_timer(before));
    chain = Runner::then_node(chain, View::make_look_at_callback(actor_key(*output), motion_look_seconds));
    chain = Runner::then_node(chain, Runner::make_timer(after));
    // The returned chain must replace the old one, so that the closing callback lands behind the
    // last node of the show.
    chain = play(chain, output);
    chain = Runner::then_node(chain, make_closing_callback());
    chain.start();
}

template <typename T>
void base_motion_state_t<T>::play_all(const std::vector<std::shared_ptr<T>>& outputs) {
    std::vector<std::weak_ptr<void>> done_flags;
    for (const std::shared_ptr<T>& output : outputs) {
        if (!output) continue;
        auto done = std::make_shared<std::int32_t>(0);
        // The weak pointer is recorded before the flag is moved into the discard node at the
        // chain's end. From then on the chain owns the flag, and its expiry tells the closing
        // chain that this output is done. Outputs {a, null, b} give two chains and two flags.
        done_flags.emplace_back(done);
        Runner::node_ref_t chain(Runner::make_next_frame());
        chain = play(chain, output);
        chain = Runner::then_node(chain, Runner::make_discard_one(std::move(done)));
        chain.start();
    }
    // A vector of nothing but null outputs shows nothing: back at once.
    if (done_flags.empty()) return pop_once();
    // Waits for the flags of all the chains, so the longest show decides when the state closes.
    // This path adds no camera turn or waits and leaves the first-action flags unread.
    Runner::node_ref_t closing(Runner::make_block_multi(std::move(done_flags)));
    closing = Runner::then_node(closing, make_closing_callback());
    closing.start();
}

// The header declares these instantiations extern, so they must exist here. Another output type
// needs its line in both places, plus its own actor_key and take_first_action.
template class base_motion_state_t<Logic::move_output_t>;
template class base_motion_state_t<Logic::active_output_t>;

// --- the move --------------------------------------------------------------

move_motion_state_t::move_motion_state_t(const std::shared_ptr<move_motion_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_motion_state_t(self, std::move(context), argument) {}

Runner::node_ref_t move_motion_state_t::play(const Runner::node_ref_t& chain,
                                             const std::shared_ptr<Logic::move_output_t>& output) {
    Runner::node_ref_t out = chain;
    if (!output) return out;
    const Logic::move_output_t& move = *output;

    // Everything in this block up to the then_node calls happens while the chain is being built,
    // before any wait has run. Without a view unit the walk is left out, but ley-line changes and
    // voices still follow.
    if (View::unit_t* view = View::find_unit(move.mover_id)) {
        // The end position first, so that whoever asks for the unit's cell
        // sees where it is going.
        Unit::grid_position_t end = view->grid_position();
        end.x = move.destination.x;
        end.y = move.destination.z;
        // A negative facing keeps the present direction: -1 leaves the unit as it was, while 0 is
        // a real direction and is applied.
        view->set_grid_position(end, move.facing >= 0 ? move.facing : view->direction());

        if (!move.waypoints.empty()) {
            std::shared_ptr<std::int32_t> busy = make_busy_handle();
            std::shared_ptr<nachbild_t> trail;
            // The trail stays null when no rate is in use or the unit has no puppet; the walk
            // itself goes ahead either way.
            if (move.use_rate != 0)
                if (std::shared_ptr<puppet::puppet_t> puppet = view->puppet())
                    trail = AfterImageMakers->make_trail(puppet, move.rate);

            Motion::mover_request_t request;
            request.hovering = move.over_units != 0;
            request.grid = view->shared_from_this_as<View::unit_t>();
            request.path = move.waypoints;
            // Each reaction yields one related entry in the same order, even if its unit or view
            // has gone; the entry then carries values and direction without a unit.
            for (const Logic::move_reaction_t& reaction : move.reactions) {
                Motion::related_unit_t related;
                related.values = reaction.passive_ids;
                related.direction = reaction.direction;
                if (reaction.unit)
                    if (std::shared_ptr<View::unit_t> related_view = reaction.unit->view.lock())
                        related.unit = std::move(related_view);
                request.related.push_back(std::move(related));
            }
            request.camera_follow = true;
            request.rate = move.rate;
            request.travel_factor = move.speed;

            out = Runner::then_node(out, Motion::make_mover_node(std::move(request)));
            // Both handles are released behind the mover, so they last for the whole walk but not
            // for the ley-line pause or the voices after it.
            out = Runner::then_node(out, Runner::make_discard_one(std::move(busy)));
            out = Runner::then_node(out, Runner::make_discard_one(std::move(trail)));
        }
    }

    out = append_reimyaku_changes(out, move.claimed, move.mark_wait != 0);

    if (!move.speeches.empty()) {
        std::vector<sound::voice_key_t> voices;
        voices.reserve(move.speeches.size());
        for (const Logic::speech_entry_t& speech : move.speeches)
            voices.push_back({speech.race, speech.variant, speech.kind});
        // All speeches go into one callback at the end of the chain, behind any ley-line pause.
        out = Runner::then_node(out, View::make_voice_callback(std::move(voices)));
    }
    return out;
}

// --- the active skill --------------------------------------------------------

active_motion_state_t::active_motion_state_t(const std::shared_ptr<active_motion_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : base_motion_state_t(self, std::move(context), argument) {}

}  // namespace orvik::Battle
