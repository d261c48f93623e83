#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "graphics/program_start.h"
#include "olib/shell_services.h"
#include "program/program_services.h"
#include "script/save_slots.h"

namespace {

using UnitCaptureStartupTest = DemoProgramTest;

// The sample game's valet race.
constexpr gameid::RACE_ID sample_valet_race = 0x20000101;
constexpr std::int32_t sample_slot = 7;
constexpr std::int32_t saved_money = 120;

// At the first input poll of the running program: a valet joins the party
// with some money, the game is saved to a slot through the script host's
// save image, the units are dropped and the slot is loaded again.
struct save_probe_t final : null_input_service_t {
    bool looked = false;
    std::int32_t valet = 0;
    std::int32_t saved = -1, loaded = -1;
    bool emptied = false;
    bool valet_back = false, race_back = false, in_party = false;
    std::int32_t money_back = -1;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        using namespace orvik::Data;
        reset_units();
        const std::shared_ptr<valet_t> made = add_valet(sample_valet_race, 2);
        if (!made || !add_party(made->id()) || add_money(saved_money) != saved_money) return;
        valet = made->id();
        if (CaptureSavePoint(u"units", nullptr, false) != save_result::saved) return;
        saved = SaveGameData(save_command_first + sample_slot, true);

        reset_units();
        emptied = !find_valet(valet) && party().empty() && money() == 0;
        loaded = LoadGameData(load_command_first + sample_slot);
        const std::shared_ptr<valet_t> back = find_valet(valet);
        valet_back = back != nullptr;
        race_back = back && back->race == sample_valet_race;
        in_party = is_in_party(valet);
        money_back = money();
    }
};

// The tables are process-wide: they are read again from the sample game's
// files, and the units it makes leave with it.
void forget_units() {
    using namespace orvik::Info;
    race_table().set_needs_load();
    master_table().set_needs_load();
    level_table().set_needs_load();
    orvik::btConfig::table().set_needs_load();
    orvik::Data::reset_units();
}

}  // namespace

// A slot saved by the running program holds its valets, party and money,
// and loading it brings them back.
TEST_F(UnitCaptureStartupTest, ASavedSlotBringsTheValetPartyAndMoneyBack) {
    forget_units();
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<save_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 3;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->looked);
    ASSERT_NE(probe->valet, 0) << "the sample valet could not be made";
    EXPECT_EQ(probe->saved, save_result::saved);
    EXPECT_TRUE(probe->emptied);
    EXPECT_EQ(probe->loaded, load_result::loaded);
    EXPECT_TRUE(probe->valet_back);
    EXPECT_TRUE(probe->race_back);
    EXPECT_TRUE(probe->in_party);
    EXPECT_EQ(probe->money_back, saved_money);
    forget_units();
}
