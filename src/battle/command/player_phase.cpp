/*
 * Keeps the state that the screens of the player's phase share, and reads units and action inputs
 * out of the payloads they pass. The move history, reopen flag and reopener persist until changed,
 * while the active action and the regulator are held weakly here and end with their owners. A
 * command screen gets its input through has_context_t, which can make it late and hands it down
 * once finished. Range displays go through traffic_regulation_t: request only queues a builder,
 * which runs in a later advance.
 */
#include "battle/command/player_phase.h"

#include <utility>

#include "battle/command/screen_helpers.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/logic/unit_registry.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

// The hand-back sound of a finished action passed down the screens.
constexpr std::int32_t sound_hand_back = UI::sound_request_none;

std::shared_ptr<reopener_t>& reopener_slot() {
    static std::shared_ptr<reopener_t> slot;
    return slot;
}

std::weak_ptr<int>& active_action_slot() {
    static std::weak_ptr<int> slot;
    return slot;
}

std::weak_ptr<traffic_regulation_t>& regulator_slot() {
    static std::weak_ptr<traffic_regulation_t> slot;
    return slot;
}

// Compares control blocks, not values, so it still tells tokens apart after they have expired,
// when lock would give null for both. An empty weak pointer, as a new entry's built is, matches no
// live token.
bool same_token(const std::weak_ptr<int>& a, const std::weak_ptr<int>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// A shared or weak pointer to a unit of kind U inside the value.
template <typename U>
std::shared_ptr<Logic::unit_t> unit_held_as(const Any::any_t& value) {
    if (const auto* shared = value.get_if<std::shared_ptr<U>>()) return *shared;
    if (const auto* weak = value.get_if<std::weak_ptr<U>>()) return weak->lock();
    return nullptr;
}

// The unit of a turn parameter of unit kind U, held as it is or through a
// shared or weak pointer.
template <typename U>
std::shared_ptr<Logic::unit_t> unit_of_turn_parameter(const Any::any_t& value) {
    using param_t = flow_control_state_t::param_t<U>;
    if (const auto* param = value.get_if<param_t>()) return param->unit;
    if (const auto* shared = value.get_if<std::shared_ptr<param_t>>()) return *shared ? (*shared)->unit : nullptr;
    if (const auto* weak = value.get_if<std::weak_ptr<param_t>>()) {
        const std::shared_ptr<param_t> param = weak->lock();
        return param ? param->unit : nullptr;
    }
    return nullptr;
}

}  // namespace

// --- the turn's records -------------------------------------------------------------

Logic::move_records_t& move_history() {
    static Logic::move_records_t history;
    return history;
}

std::uint8_t& reopen_map_flag() {
    static std::uint8_t flag = 0;
    return flag;
}

void set_current_reopener(std::shared_ptr<reopener_t> reopener) { reopener_slot() = std::move(reopener); }

void clear_reopener() { reopener_slot().reset(); }

// The reference leads into the slot's record; replacing or clearing the reopener may destroy it,
// so it should not be kept across either.
const reopener_t& current_reopener() {
    static const reopener_t empty;
    const std::shared_ptr<reopener_t>& slot = reopener_slot();
    return slot ? *slot : empty;
}

bool has_current_reopener() { return reopener_slot() != nullptr; }

// Compares addresses, so a different unit now registered under the same key does not count.
bool unit_in_battle(const Logic::unit_t& unit) { return Logic::find_unit(unit.key()) == &unit; }

void drop_departed_moves() {
    Logic::move_records_t& history = move_history();
    while (!history.empty() && (!history.back().mover || !unit_in_battle(*history.back().mover))) history.pop_back();
}

// Asking can shorten the history: with moves by A, then B, and B gone from the battle, B's record
// is dropped and A becomes the last mover.
bool is_last_mover(const Logic::unit_t& unit) {
    drop_departed_moves();
    const Logic::move_records_t& history = move_history();
    return !history.empty() && history.back().mover.get() == &unit;
}

// The slot is weak, so the holders' copies alone keep the action running; once the last is
// dropped, active_action_running is false again.
std::shared_ptr<int> active_action_token() {
    std::weak_ptr<int>& slot = active_action_slot();
    std::shared_ptr<int> token = slot.lock();
    if (!token) {
        token = std::make_shared<int>(0);
        slot = token;
    }
    return token;
}

bool active_action_running() { return !active_action_slot().expired(); }

// --- the battle context ---------------------------------------------------------------

std::shared_ptr<Logic::unit_t> payload_unit(const Any::any_t& payload) {
    const Any::any_t* inner = event_payload(payload);
    if (!inner) return nullptr;
    if (auto unit = unit_held_as<Logic::unit_t>(*inner)) return unit;
    if (auto unit = unit_held_as<Logic::human_t>(*inner)) return unit;
    if (auto unit = unit_held_as<Logic::valet_t>(*inner)) return unit;
    if (auto unit = unit_held_as<Logic::player_t>(*inner)) return unit;
    if (auto unit = unit_held_as<Logic::enemy_t>(*inner)) return unit;
    if (auto unit = unit_of_turn_parameter<Logic::player_t>(*inner)) return unit;
    return unit_of_turn_parameter<Logic::enemy_t>(*inner);
}

std::shared_ptr<Logic::action_input_t> make_context_action_input(std::int32_t mode, const Any::any_t& payload) {
    if (mode == 1) {
        const std::shared_ptr<Logic::unit_t> unit = payload_unit(payload);
        return unit ? Logic::make_action_input(*unit) : nullptr;
    }
    return UI::any_to_action_input(&payload);
}

// input_ is declared before input_raw_ and so is set first; the raw pointer is taken from the
// member because the parameter has been moved from by then.
has_context_t::has_context_t(std::shared_ptr<Logic::unit_t> unit, std::shared_ptr<Logic::action_input_t> input)
    : input_(std::move(input)), input_raw_(input_.get()), unit_(std::move(unit)) {
    if (!unit_ && input_raw_ && input_raw_->actor()) unit_ = input_raw_->actor()->shared_unit();
}

has_context_t::~has_context_t() = default;

std::shared_ptr<Logic::action_input_t> has_context_t::action_input() {
    if (!input_ && unit_) {
        input_ = Logic::make_action_input(*unit_);
        input_raw_ = input_.get();
    }
    return input_;
}

bool has_context_t::forward_result(UI::base_ui_state_t& state, const Any::any_t& payload) {
    const auto device = static_cast<input_info::device>(UI::param_device(payload));
    // A finished input is looked at before the response, so it wins even when the payload also
    // carries 39 or 44.
    if (input_ && input_->kind() != Logic::action_input_t::kind_none) {
        // Moved out before going back, so the context has already let go of the input when it is
        // handed over; a later action_input would make a new one for the unit.
        std::shared_ptr<Logic::action_input_t> finished = std::move(input_);
        input_raw_ = nullptr;
        state.request_sound(sound_hand_back);
        state.go_back(Any::any_t(UI::result_pair_t(device, Any::any_t(std::move(finished)))));
        return true;
    }
    const UI::RESPONSE_ID response = UI::param_response(payload);
    if (response == player_response::undo_move || response == player_response::pass_down) {
        input_.reset();
        input_raw_ = nullptr;
        state.back_with_response(response, device);
        return true;
    }
    return false;
}

// --- the display arbiter -------------------------------------------------------------

traffic_regulation_t::traffic_regulation_t(const std::shared_ptr<traffic_regulation_t>& self)
    : UpdateV2::node_t(self), advancer::node_t(self), suicider::node_t(self) {
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_suicider(*this);
}

std::shared_ptr<traffic_regulation_t> make_traffic_regulation() {
    return pre_shared::make_shared<traffic_regulation_t>();
}

std::shared_ptr<traffic_regulation_t> current_traffic_regulation() { return regulator_slot().lock(); }

std::shared_ptr<int> traffic_regulation_t::request(builder_t builder) {
    auto token = std::make_shared<int>(1);
    if (!builder) return token;
    std::shared_ptr<traffic_regulation_t> regulator = regulator_slot().lock();
    // A successful lock is not enough: a regulator that some handle keeps alive may be in no
    // container, and then a new one takes the slot.
    if (!regulator || regulator->container() == nullptr) {
        regulator = make_traffic_regulation();
        regulator_slot() = regulator;
    }
    regulator->entries_[0].stack.push_back(request_t{token, std::move(builder)});
    return token;
}

// Expired requests are removed only from the top. With A, B and C stacked, losing B changes
// nothing yet; when C goes too, one step pops both and builds A again, since the entry's built
// token is still C's.
void traffic_regulation_t::advance(const inputter::state_t&) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        entry_t& entry = it->second;
        while (!entry.stack.empty() && entry.stack.back().token.expired()) entry.stack.pop_back();
        if (entry.stack.empty()) {
            it = entries_.erase(it);
            continue;
        }
        request_t& top = entry.stack.back();
        if (!same_token(top.token, entry.built)) {
            entry.built = top.token;
            // A copy: a builder may ask for a display itself and so move the
            // stack it stands in.
            const builder_t builder = top.builder;
            // The old nodes stay in place until the builder is done, so their handles are released
            // only after the new ones exist.
            nodes_t fresh;
            builder(fresh);
            entry.nodes = std::move(fresh);
        }
        ++it;
    }
    if (entries_.empty()) suicide();
}

// The pointer leads into the entry and is valid only until a later advance erases it.
const traffic_regulation_t::nodes_t* traffic_regulation_t::shown(std::int32_t key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.nodes;
}

// Expired requests count too until advance pops them, which for one below the top waits until it
// surfaces.
std::size_t traffic_regulation_t::request_count(std::int32_t key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? 0 : it->second.stack.size();
}

}  // namespace orvik::Battle
