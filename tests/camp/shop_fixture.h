// Test helper: a small shop world for the camp's item screens. A few item
// records of the four stocked categories with their names and the shop's
// messages as battle texts, the money cap and stock limits as tuning, a
// script host whose "CMP_Save" notes its calls, and the camp's own machine
// over a camp bridge (start 201) on a plain scene core, noting every push
// it carries out. A screen is entered as the machine's first state and
// stepped as the camp steps it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "camp/camp_bridge.h"
#include "camp/camp_states.h"
#include "common/service_fakes.h"
#include "data/battle_texts.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit_orders.h"
#include "data/unit_registry.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "platform/text.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "ui/battle_texts.h"
#include "ui/observables.h"
#include "ui/screens/dialog_params.h"
#include "ui/screens/list_state.h"
#include "ui/sound_effect.h"

namespace shop_test {

namespace Camp = orvik::Camp;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
namespace Data = orvik::Data;
namespace Menu = orvik::widget::Menu;
namespace Info = orvik::Info;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;

// The camp machine noting the pushes it carries out.
class shop_machine_t : public UI::screen_machine_t {
public:
    struct push_t {
        unsigned int event;
        Any::any_t param;
    };

    shop_machine_t(const std::shared_ptr<shop_machine_t>& self, std::weak_ptr<UI::bridge_i> bridge)
        : orvik::UpdateV2::node_t(self), UI::screen_machine_t(self, std::move(bridge)) {}

    std::vector<push_t> pushes;

protected:
    bool veto_push(const state_ptr_t& current, unsigned int event, const Any::any_t& param) override {
        const bool refused = UI::screen_machine_t::veto_push(current, event, param);
        if (!refused) pushes.push_back({event, param});
        return refused;
    }
};

// An item record of the shop: id, prices, chapter threshold, flags.
inline Info::iteminf_t item(gameid::ITEM_ID id, std::int32_t buy, std::int32_t sell, std::int32_t threshold = 0,
                            std::uint8_t flags = 0) {
    Info::iteminf_t r = battle_data_test::zero_record<Info::iteminf_t>();
    r.id = id;
    r.buy_price = buy;
    r.sell_price = sell;
    r.availability = threshold;
    r.flags = flags;
    return r;
}

// What a test reads of a list row.
struct row_view_t {
    std::vector<std::u16string> cells;
    std::uint32_t colour = 0;
    Menu::list_item_t* item = nullptr;

    std::u16string cell(std::size_t i) const { return i < cells.size() ? cells[i] : u""; }
};

class ShopTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        test_services::install_fake<test_services::fake_sound_t>(SoundService);
        // The money cap and the stock limit of every stocked category.
        files.config(R"({"0": {"1": 1000, "3": 99, "4": 99, "5": 99, "6": 99}})");
        orvik::btConfig::table().set_needs_load();
        texts["0"] = {{"59", {"Back", "", "Leave the shop"}},
                      {"73", {"No item", "", "Equip nothing"}},
                      {"140", "Item"},
                      {"141", "Held"},
                      {"142", "Free"},
                      {"144", "Price"},
                      {"145", "Offer"},
                      {"192", "Not enough money for %s."},
                      {"193", "No room for %s."},
                      {"194", "%s cannot be bought."},
                      {"195", "The purse cannot take the price of %s."},
                      {"196", "Every %s is carried."},
                      {"197", "%s cannot be sold."},
                      {"198", "Sell %s?"}};
        UI::BattleTextService.install(std::make_shared<UI::data_battle_text_service_t>());
        Data::stock().restore({});
        Data::reset_money_and_difficulty();
        ASSERT_TRUE(CreateScriptHost());
        ASSERT_EQ(script_test::run_chunk(GetScriptHost()->state,
                                         "saves = {} function CMP_Save(start, reason) "
                                         "saves[#saves + 1] = start .. ',' .. reason end"),
                  "");
    }
    void TearDown() override {
        close();
        DestroyScriptHost();
        for (const char* name : {"ContinueFlag", "ChapterNo"}) EraseScriptVar(name);
        Data::stock().restore({});
        Data::reset_money_and_difficulty();
        UI::BattleTextService.uninstall();
        Info::set_bt_text_needs_load();
        orvik::btConfig::table().set_needs_load();
        scene_test_t::TearDown();
    }

    // The item table and the names of the records.
    void put_items(const std::vector<Info::iteminf_t>& records, const std::vector<std::string>& names) {
        files.put("btItem", records);
        files.reload(Info::item_table());
        for (std::size_t i = 0; i < records.size() && i < names.size(); ++i)
            texts["2"][std::to_string(records[i].id)] = names[i];
        files.put_bytes("btText", orvik::binvalue::json_to_document(texts));
        Info::set_bt_text_needs_load();
    }

    // The camp's machine, bridge and core go.
    void close() {
        screen.reset();
        if (machine) machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
    }

    // Enters the screen T as the camp's first state, with the camp's start
    // option, and steps until it stands.
    template <typename T>
    std::shared_ptr<T> open(std::int32_t option = 1, const Any::any_t& param = Any::any_t(device_t::key)) {
        close();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = Camp::bridge_t::make(Camp::start_shop, option);
        machine = orvik::pre_shared::make_shared<shop_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Camp");
        Camp::register_transitions(*machine);
        shop_machine_t* const owner = machine.get();
        machine->initialize<T>(
            [owner](const Any::any_t& a) -> state_ptr_t { return orvik::pre_shared::make_shared<T>(owner->entity(), a); },
            param);
        step();
        auto made = std::dynamic_pointer_cast<T>(machine->current_state());
        EXPECT_NE(made, nullptr);
        screen = made;
        return made;
    }

    // One camp step; then the sound batch's window runs out.
    void step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            orvik::inputter::state_t s;
            s.running = true;
            s.elapsed = orvik::core::core_t::step_seconds;
            core->advancers().walk_sorted(s);
        }
    }
    void settle() { step(6); }

    template <typename T>
    std::shared_ptr<T> current() const {
        return std::dynamic_pointer_cast<T>(machine->current_state());
    }

    static std::vector<row_view_t> rows_of(const UI::list_state_t& list) {
        std::vector<row_view_t> out;
        const auto menu = list.current_menu();
        if (!menu) return out;
        for (std::size_t r = 0; r < menu->row_count(); ++r) {
            auto* item = dynamic_cast<Menu::list_item_t*>(menu->item_at({0, static_cast<std::int32_t>(r)}).first);
            if (!item) continue;
            row_view_t view;
            view.cells.assign(item->begin(), item->end());
            view.colour = item->row_color();
            view.item = item;
            out.push_back(std::move(view));
        }
        return out;
    }
    // The name column of every row, the closing row last.
    static std::vector<std::u16string> names_of(const UI::list_state_t& list) {
        std::vector<std::u16string> out;
        for (const auto& r : rows_of(list)) out.push_back(r.cell(1));
        return out;
    }
    // The row named so.
    static row_view_t row_named(const UI::list_state_t& list, const std::u16string& name) {
        for (const auto& r : rows_of(list))
            if (r.cell(1) == name) return r;
        ADD_FAILURE() << "no row " << platform::text::utf16_to_utf8(name);
        return {};
    }

    // The lines of the notice pushed last.
    std::u16string last_notice() const {
        for (auto it = machine->pushes.rbegin(); it != machine->pushes.rend(); ++it) {
            if (it->event != 1) continue;
            const auto* pair = it->param.get_if<UI::result_pair_t>();
            const auto* notice = pair ? pair->second.get_if<UI::notice_param_t>() : nullptr;
            if (!notice) return u"(not a notice)";
            std::u16string text;
            for (const auto& line : notice->lines) text += std::u16string(line.view());
            return text;
        }
        return u"(none)";
    }
    // The count parameter pushed last.
    const UI::count_param_t* last_count() const {
        for (auto it = machine->pushes.rbegin(); it != machine->pushes.rend(); ++it) {
            if (it->event != 4) continue;
            const auto* pair = it->param.get_if<UI::result_pair_t>();
            return pair ? pair->second.get_if<UI::count_param_t>() : nullptr;
        }
        return nullptr;
    }
    std::vector<unsigned int> pushed_events() const {
        std::vector<unsigned int> out;
        for (const auto& p : machine->pushes) out.push_back(p.event);
        return out;
    }

    // The dialog on top answers, as its rows do.
    void answer(std::int32_t response) {
        auto dialog = std::dynamic_pointer_cast<UI::base_ui_state_t>(machine->current_state());
        ASSERT_NE(dialog, nullptr);
        dialog->back_with_response(static_cast<UI::RESPONSE_ID>(response), device_t::key);
        step();
    }

    // The interface sound requests waiting in the bridge's player, oldest
    // first; forget_sounds drops them unheard.
    std::vector<std::int32_t> sounds() const {
        return dynamic_cast<UI::sound_effect_t&>(*bridge->sound_player()).queue();
    }
    void forget_sounds() { bridge->sound_player()->request(UI::sound_request_clear); }
    // The sound the waiting batch would play: its newest request's.
    std::u16string batch_sound() const {
        const auto queued = sounds();
        return queued.empty() ? u"" : std::u16string(UI::sound_effect_t::sound_name(queued.back()));
    }

    std::string saves() const {
        return script_test::expression_text(GetScriptHost()->state, "table.concat(saves, ' ')");
    }
    std::int32_t observed(std::int32_t key) const { return bridge->observables()->value_entry(key).get(); }

    battle_data_test::record_fixture_t files;
    nlohmann::json texts;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<Camp::bridge_t> bridge;
    std::shared_ptr<shop_machine_t> machine;
    state_ptr_t screen;
    olib_test::log_capture_t capture;
};

// A camp test whose units, party and orders end empty, after its screens.
class CampUnitsTest : public ShopTest {
protected:
    void TearDown() override {
        close();
        clear_units();
        ShopTest::TearDown();
    }
    static void clear_units() {
        Data::valet_table().clear();
        Data::human_table().clear();
        Data::mark_humans_dirty();
        Data::clear_party();
        Data::order_keys().clear();
    }
};

}  // namespace shop_test
