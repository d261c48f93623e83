#include "ui/bridge.h"

#include <climits>
#include <regex>
#include <sstream>
#include <string>
#include <typeinfo>

#include "files/string_cast.h"
#include "olib/scene_core.h"
#include "platform/format.h"
#include "ui/observables.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace {

// The pattern is formatted into a buffer of this many characters.
constexpr std::size_t pattern_capacity = 1024;
constexpr const char* base_pattern = "class\\s*|struct\\s*|orvik\\s*::\\s*|_state_t";
constexpr std::string_view prefixed_pattern = "%s|%s\\s*::\\s*";
constexpr const char* state_separator = " < ";

// Attach order, newest last. Dead entries stay until someone looks from the
// end; nothing else removes them.
std::vector<std::weak_ptr<bridge_i>>& bridge_stack() {
    static std::vector<std::weak_ptr<bridge_i>> stack;
    return stack;
}

void drop_dead_from_end(std::vector<std::weak_ptr<bridge_i>>& stack) {
    while (!stack.empty() && stack.back().expired()) stack.pop_back();
}

// The prefix as a literal inside an ECMAScript pattern.
std::string escape_for_pattern(const char* text) {
    static constexpr std::string_view special = "\\^$.|?*+()[]{}";
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (special.find(*c) != std::string_view::npos) out.push_back('\\');
        out.push_back(*c);
    }
    return out;
}

// Narrow text to a wide shared string through the code-page layer, which
// refuses a text longer than a signed 32-bit count.
shared_wstring_t widen(const std::string& text) {
    const std::int32_t length = text.size() > static_cast<std::size_t>(INT32_MAX) ? -1 : static_cast<std::int32_t>(text.size());
    const string_cast_t<char16_t, char>::work_t work(text.data(), length);
    const std::int32_t needed = work.convert(nullptr, 0);
    if (needed <= 0) return {};
    shared_wstring_t out = shared_wstring_t::allocate(needed);
    const std::int32_t written = work.convert(out.data(), needed + 1);
    if (written == needed) return out;
    return written > 0 ? shared_wstring_t::from_chars(out.c_str(), written) : shared_wstring_t();
}

// The debug line's text for a new current state of the machine: the current
// state, then every state below it from the nearest down, each after " < ",
// shortened.
void write_state_line(debug_overlay::single_supplier_t& line, const std::regex& pattern,
                      const screen_machine_t& machine, std::weak_ptr<bridge_i>& entity, screen_state_t* state) {
    if (!state) {
        line.text = shared_wstring_t();
        return;
    }
    const std::string current = StateMachine::internal::type_name(typeid(*state));
    const std::shared_ptr<bridge_i> bridge = entity.lock();
    if (!bridge) {
        // The stack is out of reach with the bridge gone.
        line.text = widen(current);
        return;
    }
    std::ostringstream text;
    text << current;
    for (std::size_t i = 0; i < machine.stack_size(); ++i) {
        const StateMachine::internal::state_ptr_t below = machine.stacked_state(i);
        if (below) text << state_separator << StateMachine::internal::type_name(typeid(*below));
    }
    line.text = widen(std::regex_replace(text.str(), pattern, ""));
}

}  // namespace

std::string state_name_pattern(const char* name_prefix) {
    if (!name_prefix) return base_pattern;
    const std::string prefix = escape_for_pattern(name_prefix);
    char buffer[pattern_capacity];
    const platform::format_result_t result =
        platform::format_to(buffer, pattern_capacity, prefixed_pattern, base_pattern, prefix.c_str());
    // A cut pattern could end inside an escape or match a part of the
    // prefix; better no prefix alternative at all.
    if (!result.ok()) return base_pattern;
    return buffer;
}

bridge_i::bridge_i(const std::shared_ptr<bridge_i>& self, construct_tag)
    : sound_player_(pre_shared::make_shared<sound_effect_t>()) {
    set_weak_this(self);
}

bridge_i::~bridge_i() {
    debug_line_.reset();
    sound_player_.reset();
    observables_.reset();
    machine_.reset();
    owner_.reset();
}

void bridge_i::attach(core::core_t& core, std::shared_ptr<screen_machine_t> machine, const char* name_prefix) {
    machine_ = std::move(machine);
    observables_ = pre_shared::make_shared<observables_t>(core);
    owner_ = core.weak_from_this();

    auto& stack = bridge_stack();
    drop_dead_from_end(stack);
    std::weak_ptr<bridge_i> self = weak_from_this();
    if (self.expired()) throw std::bad_weak_ptr();
    stack.push_back(std::move(self));

    // A line of an earlier attach goes, and with it its hook on that
    // machine (the hook lives as long as the line).
    debug_line_.reset();
    if (!machine_) return;
    debug_line_ = std::make_shared<debug_overlay::single_supplier_t>();
    if (debug_overlay::implement_t* overlay = core.debug_overlay()) overlay->add_supplier(debug_line_);
    std::regex pattern(state_name_pattern(name_prefix), std::regex::ECMAScript);
    std::weak_ptr<debug_overlay::single_supplier_t> weak_line = debug_line_;
    // The machine keeps the hook, so it outlives every call of it; the hook
    // walks this machine even after the bridge has moved to another.
    const screen_machine_t* const hooked = machine_.get();
    machine_->add_observer(
        [weak_line, hooked, pattern = std::move(pattern)](std::weak_ptr<bridge_i>& entity, screen_state_t* state) {
            if (const auto line = weak_line.lock()) write_state_line(*line, pattern, *hooked, entity, state);
        },
        debug_line_);
}

std::int32_t bridge_i::entry_argument() { return 0; }
void bridge_i::call_script(std::int32_t) {}
void bridge_i::set_observed_value(gameid::UNIT_ID, std::int32_t) {}
void bridge_i::set_first_pair(gameid::UNIT_ID, std::int32_t, std::int32_t) {}
void bridge_i::set_second_pair(gameid::UNIT_ID, std::int32_t, std::int32_t) {}
void bridge_i::set_observed_pair(gameid::UNIT_ID, std::int32_t, std::int32_t, std::int32_t) {}

Data::passive_range_t bridge_i::empty_passives() {
    static const Data::efficacy_map_t empty;
    return {empty.end(), empty.end()};
}

bridge_i* current_bridge() {
    auto& stack = bridge_stack();
    while (!stack.empty()) {
        if (const std::shared_ptr<bridge_i> bridge = stack.back().lock()) return bridge.get();
        stack.pop_back();
    }
    return nullptr;
}

std::size_t bridge_stack_size() { return bridge_stack().size(); }

}  // namespace orvik::UI
