/*
 * Checks that a dialog with no content yet closes itself and hands control back to the screen
 * under it. The fixture builds a core, a bridge and a screen machine with a recording screen at
 * the bottom. The test pushes the dialog by event number, steps the core, then reads what the
 * bottom screen got on its resume. A log capture around both rounds shows that the dialog's class
 * name is written once, however often it opens.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "olib/log_capture.h"
#include "olib/scene_fixture.h"
#include "olib/unbuilt.h"
#include "ui/screens/instruction_state.h"
#include "ui/screens/ui_states.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
using device_t = input_info::device;

// The screen the dialogs are pushed over: notes each resume's parameter.
class below_t : public base_ui_state_t {
public:
    below_t(const std::shared_ptr<below_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
        : base_ui_state_t(self, std::move(bridge), param) {}
    // The first entry comes with resumed false and is not recorded, so the list grows only when a
    // screen above has gone.
    void on_start(bool resumed, const Any::any_t& param) override {
        if (resumed) resumes.push_back(param);
    }
    std::vector<Any::any_t> resumes;
};

class UnbuiltDialogsTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // The test counts log lines over its own two pushes, so a report remembered from an
        // earlier test would upset the count.
        unbuilt::forget_reports();
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Test");
        machine->initialize<below_t>([this](const Any::any_t& p) -> StateMachine::internal::state_ptr_t {
            return pre_shared::make_shared<below_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        step();
    }
    // Tears down in the reverse order of SetUp: the machine is shut down while the bridge and core
    // it was attached through still exist.
    void TearDown() override {
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        scene_test_t::TearDown();
    }
    void step() {
        inputter::state_t s;
        s.running = true;
        s.elapsed = core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    // The factory writes through `made` on each push, so the caller's pointer must outlive the
    // last push of this event.
    template <typename S>
    void register_dialog(unsigned int event, std::shared_ptr<S>* made) {
        machine->register_transition<void, S>(event, [this, made](const Any::any_t& p) -> StateMachine::internal::state_ptr_t {
            auto state = pre_shared::make_shared<S>(std::weak_ptr<bridge_i>(bridge), p);
            *made = state;
            return state;
        });
    }
    // Null while a screen of another class is current, which is how the test notices a dialog that
    // did not leave.
    std::shared_ptr<below_t> below() const { return std::dynamic_pointer_cast<below_t>(machine->current_state()); }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
};

TEST_F(UnbuiltDialogsTest, EachGoesBackWithTheDeviceAndSaysSoOnce) {
    std::shared_ptr<instruction_state_t> instruction;
    register_dialog(8, &instruction);
    struct row_t {
        unsigned int event;
        const char* class_name;
    };
    const row_t rows[] = {{8, "instruction_state_t"}};
    olib_test::log_capture_t log;
    for (const row_t& row : rows) {
        for (int round = 0; round < 2; ++round) {
            // The same bottom screen serves both rounds and its list is never cleared, so the
            // count is compared with its value before the push.
            const std::size_t resumed_before = below()->resumes.size();
            ASSERT_TRUE(machine->push_state(row.event, Any::any_t(result_pair_t(device_t::pad, 17))));
            // No input is given here; the dialog has to leave by itself within these steps.
            for (int i = 0; i < 3; ++i) step();
            const auto screen = below();
            ASSERT_TRUE(screen) << row.class_name;
            EXPECT_EQ(machine->stack_size(), 0u) << row.class_name;
            ASSERT_EQ(screen->resumes.size(), resumed_before + 1) << row.class_name;
            // Of the pushed pair only the device comes back; the 17 is dropped.
            EXPECT_EQ(screen->resumes.back(), Any::any_t(device_t::pad)) << row.class_name;
        }
        const std::u16string text = log.debug_text();
        const std::u16string name16(row.class_name, row.class_name + std::char_traits<char>::length(row.class_name));
        const auto first = text.find(name16);
        EXPECT_NE(first, std::u16string::npos) << row.class_name;
        // Searching from one past the first hit finds a second report. If there was no first hit,
        // npos + 1 wraps to 0 and the whole text is searched again, harmlessly.
        EXPECT_EQ(text.find(name16, first + 1), std::u16string::npos) << row.class_name << " logged twice";
    }
}

}  // namespace
