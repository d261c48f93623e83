// A dialog's tests over a test bridge: a device, a scene, the bridge's
// machine with an opener at the bottom that notes every answer it is
// resumed with, the dialog registered for its event, and helpers to open
// it, step the machine and hear the interface sounds.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/battle_texts.h"
#include "ui/screens/choice_state.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"
#include "ui/widget_menu_fixture.h"

namespace dialog_test {

class scene_t final : public orvik::core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// Battle texts by (group, id, form); every other lookup finds nothing.
struct battle_texts_t final : orvik::UI::battle_text_service_t {
    std::map<std::tuple<std::int32_t, std::int32_t, std::uint32_t>, orvik::text_holder_t> texts;
    // The forms of (group, id), the first at index 0.
    void add(std::int32_t group, std::int32_t id, const std::vector<std::string>& forms) {
        for (std::uint32_t n = 0; n < forms.size(); ++n)
            texts.insert_or_assign({group, id, n}, orvik::text_holder_t(orvik::shared_string_t(forms[n].c_str())));
    }
    const orvik::text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        const auto found = texts.find({group, id, index});
        return found == texts.end() ? nullptr : &found->second;
    }
};

// The screen that opens the dialog.
class opener_t final : public orvik::UI::choice_state_t {
public:
    opener_t(const std::shared_ptr<opener_t>& self, std::weak_ptr<orvik::UI::bridge_i> bridge,
             const orvik::Any::any_t& param)
        : choice_state_t(self, std::move(bridge), param, 0) {}
    std::int32_t decide_entry(bool resumed, const orvik::Any::any_t& param, std::int32_t& keep_mode) override {
        if (resumed) answers.push_back(param);
        return choice_state_t::decide_entry(resumed, param, keep_mode);
    }
    std::vector<orvik::Any::any_t> answers;

protected:
    void fill_choices(items_t& items, const orvik::Any::any_t&, std::int32_t&) override {
        items.push_back(orvik::widget::Menu::make_choice_item(
            orvik::text_holder_t(orvik::shared_string_t("Open")), 0, nullptr));
    }
};

template <typename Dialog, typename Bridge = ui_test::test_bridge_t>
class DialogStateTest : public WidgetMenuTest {
protected:
    explicit DialogStateTest(orvik::UI::EVENT event) : event_(event) {}

    // The services the screens read, installed before the opener opens.
    virtual void install_services() {}

    void SetUp() override {
        WidgetMenuTest::SetUp();
        install_services();
        namespace pre_shared = orvik::pre_shared;
        core = pre_shared::make_shared<scene_t>();
        bridge = pre_shared::make_shared<Bridge>();
        machine = pre_shared::make_shared<orvik::UI::screen_machine_t>(std::weak_ptr<orvik::UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Camp");
        machine->template register_transition<void, Dialog>(event_, [this](const orvik::Any::any_t& p) {
            return pre_shared::make_shared<Dialog>(std::weak_ptr<orvik::UI::bridge_i>(bridge), p);
        });
        machine->template initialize<opener_t>([this](const orvik::Any::any_t& p) {
            return pre_shared::make_shared<opener_t>(std::weak_ptr<orvik::UI::bridge_i>(bridge), p);
        });
        step();
        opener = current<opener_t>();
        ASSERT_TRUE(opener);
    }
    void TearDown() override {
        opener.reset();
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        WidgetMenuTest::TearDown();
    }

    void step() { machine->advance(orvik::inputter::state_t()); }
    template <typename State>
    std::shared_ptr<State> current() const {
        return std::dynamic_pointer_cast<State>(machine->current_state());
    }
    std::vector<std::int32_t> sounds() const {
        return dynamic_cast<orvik::UI::sound_effect_t&>(*bridge->sound_player()).queue();
    }
    void clear_sounds() { bridge->sound_player()->request(orvik::UI::sound_request_clear); }

    // The opener pushes the dialog with (key, the object to hold); the
    // dialog with its menu, its sounds so far forgotten.
    std::shared_ptr<Dialog> open(std::shared_ptr<const void> held = nullptr) {
        opener->push_state(event_, orvik::Any::any_t(orvik::UI::result_pair_t(orvik::input_info::device::key,
                                                                              orvik::Any::any_t(held))));
        step();
        clear_sounds();
        auto dialog = current<Dialog>();
        EXPECT_TRUE(dialog && dialog->current_menu());
        return dialog;
    }

    std::shared_ptr<scene_t> core;
    std::shared_ptr<Bridge> bridge;
    std::shared_ptr<orvik::UI::screen_machine_t> machine;
    std::shared_ptr<opener_t> opener;

private:
    orvik::UI::EVENT event_;
};

}  // namespace dialog_test
