/*
 * Makes the camp and runs it as a scene above the script. make_camp builds the scene, enters it in
 * a registry from which current_system picks the newest living camp, starts the root screen and,
 * when a script process is on the stack, adds an advancer that goes on updating that script. The
 * scene owns the bridge and the screen machine; once the machine reaches the closing state an
 * observer shuts it down, which lets the scene end.
 */
#include "camp/camp_system.h"

#include "adv/script_process.h"
#include "app/shell_state.h"
#include "camp/camp_bridge.h"
#include "camp/camp_states.h"
#include "olib/menu_services.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "ui/screens/ui_states.h"
#include "ui/widget/font_text.h"

namespace orvik::Camp {

namespace {

// Font texts take their inline icons from image 250 in the camp.
constexpr std::int32_t camp_icon_strip_image = 250;

constexpr const char* script_process_name = "Script";
constexpr const char* camp_process_name = "Camp";

// The uppermost process of that name on the stack, or null.
CProcess* uppermost(const char* name) {
    const ProcessStackType& stack = ProcessStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it)->IsNamed(name)) return *it;
    }
    return nullptr;
}

// Compares addresses only and never reads through the pointer, so it may be asked about a process
// that has already been destroyed.
bool on_stack(const CProcess* process) {
    for (const CProcess* p : ProcessStack()) {
        if (p == process) return true;
    }
    return false;
}

}  // namespace

// --- counters and registry ---

std::atomic<std::uint32_t>& camp_number_counter() {
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

std::atomic<std::uint32_t>& camp_stamp_counter() {
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

// Zero is skipped on wrap: 0xFFFFFFFF is followed by 1. A failed exchange reloads now with the
// current value, so the loop computes next afresh and two threads cannot get the same number.
std::uint32_t next_nonzero(std::atomic<std::uint32_t>& counter) {
    std::uint32_t now = counter.load();
    for (;;) {
        const std::uint32_t next = now == 0xFFFFFFFFu ? 1u : now + 1u;
        if (counter.compare_exchange_weak(now, next)) return next;
    }
}

system_registry& system_registry::global() {
    static system_registry registry;
    return registry;
}

// Takes no lock itself: the caller must hold section_.
void system_registry::drop_expired() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.camp.expired())
            it = entries_.erase(it);
        else
            ++it;
    }
}

void system_registry::insert(std::int32_t camp_number, const std::shared_ptr<system_ex>& camp) {
    scoped_critical_section_t lock(section_);
    drop_expired();
    entries_.insert_or_assign(camp_number, entry_t{camp, next_nonzero(camp_stamp_counter())});
    // Without this reset current() would go on returning an older camp that is still alive.
    current_.reset();
}

std::shared_ptr<system_ex> system_registry::current() {
    scoped_critical_section_t lock(section_);
    if (std::shared_ptr<system_ex> cached = current_.lock()) return cached;
    std::shared_ptr<system_ex> best;
    // A single entry needs no comparison of stamps. If its camp is gone, lock() gives null and the
    // entry stays until a later sweep, so size() can count dead camps.
    if (entries_.size() == 1) {
        best = entries_.begin()->second.camp.lock();
    } else if (!entries_.empty()) {
        drop_expired();
        std::uint32_t best_stamp = 0;
        if (!entries_.empty()) {
            best_stamp = entries_.begin()->second.stamp - 1u;
            if (best_stamp == 0) best_stamp = 0xFFFFFFFFu;
        }
        for (const auto& [number, entry] : entries_) {
            std::shared_ptr<system_ex> live = entry.camp.lock();
            if (!live) continue;
            // The signed difference keeps the order right across the wrap: stamp 2 against
            // 0xFFFFFFFE gives 4, so 2 is newer, though a plain comparison would say otherwise.
            if (!best || static_cast<std::int32_t>(entry.stamp - best_stamp) > 0) {
                best = std::move(live);
                best_stamp = entry.stamp;
            }
        }
    }
    current_ = best;
    return best;
}

std::size_t system_registry::size() {
    scoped_critical_section_t lock(section_);
    return entries_.size();
}

system_t* current_system() {
    // The process keeps the camp alive: the temporary reference may go.
    const std::shared_ptr<system_ex> camp = system_registry::global().current();
    return camp ? static_cast<system_t*>(camp.get()) : nullptr;
}

// --- the camp scene ---

system_ex::system_ex(const std::shared_ptr<system_ex>& self, std::shared_ptr<UI::bridge_i> bridge,
                     std::int32_t camp_number)
    : core::core_t(self, 0),
      machine_(pre_shared::make_shared<UI::screen_machine_t>(std::weak_ptr<UI::bridge_i>(bridge))),
      bridge_(std::move(bridge)),
      machine_raw_(machine_.get()),
      bridge_raw_(bridge_.get()),
      camp_number_(camp_number) {
    // The initialisers above need machine_ declared before bridge_: the machine takes its weak
    // reference from the parameter, which is empty once bridge_ has moved from it.
    bridge_->attach(*this, machine_, "Camp");
    if (widget::icon_strip_image_id() != camp_icon_strip_image) widget::set_icon_strip_image_id(camp_icon_strip_image);
    // The camp's screens are drawn over the process below it.
    set_see_through(true);
    register_transitions(*machine_);
    // The close state stays on the machine: once it is current nothing of
    // the camp's screens is left, so the machine lets it go and the camp
    // ends at its next draw.
    UI::screen_machine_t* const machine = machine_raw_;
    // The observer captures a plain pointer, since a shared one stored inside the machine would
    // make the machine own itself.
    machine_->add_observer(
        [machine](UI::screen_machine_t::entity_type&, UI::screen_machine_t::typed_state_t* state) {
            if (dynamic_cast<UI::close_state_t*>(state)) machine->shutdown(true);
        },
        std::weak_ptr<void>(self));
    pause_tokens_.push_back(make_pause_token(false));
    RegisterMessageHook(&system_ex::menu_hook, this);
    DIApplication.Update(shell::Shell().pause != 0);
}

system_ex::~system_ex() {
    clear_flag();
    (void)UnregisterMessageHook(&system_ex::menu_hook, this);
    // The machine is shut down while the bridge still exists, because the states reach it only
    // weakly. After a normal end this is the second shutdown, following the observer's.
    machine_->shutdown(true);
    suiciders().drain();
    bridge_.reset();
    machine_.reset();
}

std::shared_ptr<system_t> system_ex::shared_this() {
    const std::shared_ptr<core::core_t> self = weak_from_this().lock();
    // Shares ownership with the core but points at the system_t part; null once the last owner is
    // gone.
    return self ? std::shared_ptr<system_t>(self, this) : nullptr;
}

std::shared_ptr<const system_t> system_ex::shared_this_const() const {
    const std::shared_ptr<const core::core_t> self = weak_from_this().lock();
    return self ? std::shared_ptr<const system_t>(self, this) : nullptr;
}

std::shared_ptr<bool> system_ex::make_pause_token(bool value) {
    auto token = std::make_shared<bool>(value);
    state_maker().push_skip_allowed(token);
    return token;
}

void system_ex::menu_hook(bool opening, bool, void*, int) {
    // An opening menu raises the script and a closing one raises the camp again; if no such
    // process is on the stack, the order stays as it is.
    if (CProcess* found = uppermost(opening ? script_process_name : camp_process_name)) CProcess::BringToTop(found);
}

// --- the script process's advancer ---

process_advancer_t::process_advancer_t(const std::shared_ptr<process_advancer_t>& self, CProcess* process,
                                       bool hand_over)
    : UpdateV2::node_t(self), advancer::node_t(self), suicider::node_t(self), process_(process), hand_over_(hand_over) {
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_suicider(*this);
}

void process_advancer_t::advance(const inputter::state_t& state) {
    // process_ is not owned, so it is looked up on the stack before each use; once the script has
    // left the stack the advancer removes itself.
    if (!process_ || !on_stack(process_)) {
        suicide();
        return;
    }
    CProcess* const camp = hand_over_ ? uppermost(camp_process_name) : nullptr;
    if (!camp) {
        process_->Update(state.elapsed);
        return;
    }
    // The script is updated on top, as it would be without the camp, but
    // its story waits; the camp is not updated again from inside. All of
    // it is put back also when the update throws.
    struct hand_over_t {
        CProcess* camp;
        CProcess* top;
        bool camp_updates;
        // The reference goes last, since dropping it may end the camp process that the lines
        // before still write to.
        ~hand_over_t() {
            camp->updates = camp_updates;
            CProcess::BringToTop(top);
            --adv::ScriptRuntime().advance_lock;
            if (auto* body = dynamic_cast<process::common::process_t::body_t*>(camp))
                process::common::release_body(body);
            else
                --camp->reference_count;
        }
    };
    ++camp->reference_count;
    ++adv::ScriptRuntime().advance_lock;
    // Records the top process and the flag before the next two lines change them; made any later,
    // it would restore the changed values.
    const hand_over_t hand_over{camp, CProcess::Top(), camp->updates};
    CProcess::BringToTop(process_);
    camp->updates = false;
    process_->Update(state.elapsed);
}

// --- making the camp ---

std::shared_ptr<system_ex> make_camp(std::shared_ptr<UI::bridge_i> bridge, std::int32_t start) {
    const auto number = static_cast<std::int32_t>(next_nonzero(camp_number_counter()));
    std::shared_ptr<system_ex> camp = pre_shared::make_shared<system_ex>(std::move(bridge), number);
    // Registered before the start, so that current_system already finds this camp while its root
    // state is being made.
    system_registry::global().insert(number, camp);
    start_state(camp->state_machine(), start);
    // The camp's containers are the current ones: the advancer joins them.
    if (CProcess* script = uppermost(script_process_name)) pre_shared::make_shared<process_advancer_t>(script, true);
    return camp;
}

std::shared_ptr<camp_core_t> camp_factory_service_t::make(std::shared_ptr<start_record_t> record, std::int32_t start) {
    return make_camp(bridge_t::make(record->start(), record->shop_code()), start);
}

void install_camp_services() { FactoryService.install(std::make_shared<camp_factory_service_t>()); }

}  // namespace orvik::Camp
