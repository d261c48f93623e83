// The camp: a top-level activity named "Camp" over the scene of the script
// that opened it. Its scene core carries no 3D layer; it draws the process
// below it first and its own screens over that. The screens are states of
// one machine over the camp bridge. While the camp runs, the "Script"
// process below keeps being updated with the scenario's advance lock held,
// so its scene stays alive but its story waits. The camp ends by itself at
// the first draw where no screen state lives. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "olib/camp_entry.h"
#include "olib/process.h"
#include "olib/scene_core.h"
#include "olib/update_v2.h"
#include "ui/bridge.h"

namespace orvik::Camp {

class bridge_t;

// The interface of the running camp.
class system_t : public virtual virtual_t, public noncopyable {
public:
    ~system_t() override = default;

    // Empty once the camp has expired.
    virtual std::shared_ptr<system_t> shared_this() = 0;
    virtual std::shared_ptr<const system_t> shared_this_const() const = 0;
    virtual core::core_t& core() = 0;
    virtual const core::core_t& core() const = 0;
    virtual Apothanasia::container_t& apothanasia_container() = 0;
    virtual const Apothanasia::container_t& apothanasia_container() const = 0;
    virtual suicider::container_t& suicider_container() = 0;
    virtual const suicider::container_t& suicider_container() const = 0;
    virtual advancer::container_t& advancer_container() = 0;
    virtual const advancer::container_t& advancer_container() const = 0;
    virtual inputter::container_t& inputter_container() = 0;
    virtual const inputter::container_t& inputter_container() const = 0;
    virtual input_info::input_inf_t::cursor_t* input_cursor() = 0;
    virtual const input_info::input_inf_t::cursor_t* input_cursor() const = 0;
    virtual draw::container_t& draw_container() = 0;
    virtual const draw::container_t& draw_container() const = 0;
    virtual debug_overlay::implement_t* debug_overlay() = 0;
    virtual const debug_overlay::implement_t* debug_overlay() const = 0;
    virtual const std::vector<core::core_t::timed_entry_t>& timed_list() const = 0;
    virtual std::vector<std::shared_ptr<bool>>& pause_tokens() = 0;
    virtual const std::vector<std::shared_ptr<bool>>& pause_tokens() const = 0;
    virtual UI::screen_machine_t& state_machine() = 0;
    virtual const UI::screen_machine_t& state_machine() const = 0;
    virtual UI::bridge_i& bridge() = 0;
    virtual const UI::bridge_i& bridge() const = 0;
    // Set from construction until the destruction begins.
    virtual bool alive() const = 0;
    // A new pause token holding the value, registered with the scene's
    // shared state maker.
    virtual std::shared_ptr<bool> make_pause_token(bool value) = 0;
};

// The camp scene: built by the pre-shared factory, one per camp.
class system_ex : public core::core_t, public system_t {
public:
    system_ex(const std::shared_ptr<system_ex>& self, std::shared_ptr<UI::bridge_i> bridge,
              std::int32_t camp_number);
    ~system_ex() override;

    // The system-menu hook while the camp lives: an opening menu works with
    // "Script" on top of the process stack, a closing one gives the top back
    // to "Camp".
    static void menu_hook(bool opening, bool flag, void* owner, int value);

    std::int32_t camp_number() const noexcept { return camp_number_; }

    std::shared_ptr<system_t> shared_this() override;
    std::shared_ptr<const system_t> shared_this_const() const override;
    core::core_t& core() override { return *this; }
    const core::core_t& core() const override { return *this; }
    Apothanasia::container_t& apothanasia_container() override { return apothanasia(); }
    const Apothanasia::container_t& apothanasia_container() const override { return apothanasia(); }
    suicider::container_t& suicider_container() override { return suiciders(); }
    const suicider::container_t& suicider_container() const override { return suiciders(); }
    advancer::container_t& advancer_container() override { return advancers(); }
    const advancer::container_t& advancer_container() const override { return advancers(); }
    inputter::container_t& inputter_container() override { return inputters(); }
    const inputter::container_t& inputter_container() const override { return inputters(); }
    input_info::input_inf_t::cursor_t* input_cursor() override { return core::core_t::input_cursor(); }
    const input_info::input_inf_t::cursor_t* input_cursor() const override { return core::core_t::input_cursor(); }
    draw::container_t& draw_container() override { return draws(); }
    const draw::container_t& draw_container() const override { return draws(); }
    debug_overlay::implement_t* debug_overlay() override { return core::core_t::debug_overlay(); }
    const debug_overlay::implement_t* debug_overlay() const override { return core::core_t::debug_overlay(); }
    const std::vector<core::core_t::timed_entry_t>& timed_list() const override { return core::core_t::timed_list(); }
    std::vector<std::shared_ptr<bool>>& pause_tokens() override { return pause_tokens_; }
    const std::vector<std::shared_ptr<bool>>& pause_tokens() const override { return pause_tokens_; }
    UI::screen_machine_t& state_machine() override { return *machine_raw_; }
    const UI::screen_machine_t& state_machine() const override { return *machine_raw_; }
    UI::bridge_i& bridge() override { return *bridge_raw_; }
    const UI::bridge_i& bridge() const override { return *bridge_raw_; }
    bool alive() const override { return open(); }
    std::shared_ptr<bool> make_pause_token(bool value) override;

private:
    std::shared_ptr<UI::screen_machine_t> machine_;
    std::shared_ptr<UI::bridge_i> bridge_;
    UI::screen_machine_t* machine_raw_;
    UI::bridge_i* bridge_raw_;
    std::int32_t camp_number_;
    std::vector<std::shared_ptr<bool>> pause_tokens_;
};

// Keeps the process named "Script" updated from the camp's steps. With the
// hand-over flag set and "Camp" on the stack, the script process is updated
// on top of the stack with the advance lock raised and the camp's own update
// switched off meanwhile; otherwise it is simply updated. It leaves its
// container once its process is gone from the stack.
class process_advancer_t : public advancer::node_t, public suicider::node_t {
public:
    process_advancer_t(const std::shared_ptr<process_advancer_t>& self, CProcess* process, bool hand_over);

    void advance(const inputter::state_t& state) override;

    CProcess* process() const noexcept { return process_; }
    bool hand_over() const noexcept { return hand_over_; }

private:
    CProcess* process_;
    bool hand_over_;
};

// The camps by number, each with the stamp of its registration, and the
// cached current camp; under one critical section.
class system_registry {
public:
    static system_registry& global();

    // Registers the camp under its number with the next stamp, after
    // dropping the entries of camps gone; forgets the cached current camp.
    void insert(std::int32_t camp_number, const std::shared_ptr<system_ex>& camp);
    // The cached current camp while it lives, else the live camp with the
    // newest stamp (compared by signed difference, so that wrap-around keeps
    // the order); null when none lives.
    std::shared_ptr<system_ex> current();
    std::size_t size();

private:
    struct entry_t {
        std::weak_ptr<system_ex> camp;
        std::uint32_t stamp = 0;
    };
    void drop_expired();

    platform::critical_section_t section_;
    std::map<std::int32_t, entry_t> entries_;
    std::weak_ptr<system_ex> current_;
};

// The process-wide counters of camp numbers and registry stamps.
std::atomic<std::uint32_t>& camp_number_counter();
std::atomic<std::uint32_t>& camp_stamp_counter();
// The counter raised by one; a counter at 0xFFFFFFFF starts again at 1, so
// the answer is never 0.
std::uint32_t next_nonzero(std::atomic<std::uint32_t>& counter);

// The running camp, or null. Do not keep it across the end of the camp.
system_t* current_system();

// Makes the camp over the bridge: registered, its machine started in the
// root state of the start id, and a process advancer for the uppermost
// "Script" process when there is one. Throws what the construction throws.
std::shared_ptr<system_ex> make_camp(std::shared_ptr<UI::bridge_i> bridge, std::int32_t start);

// The camp's factory service for the entry beneath the script host.
class camp_factory_service_t : public factory_service_t {
public:
    std::shared_ptr<camp_core_t> make(std::shared_ptr<start_record_t> record, std::int32_t start) override;
};

// Installs the camp's factory service (once, at start-up).
void install_camp_services();

}  // namespace orvik::Camp
