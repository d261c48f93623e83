// The program's own start-up over the sample game's data reads the battle
// options from its settings file, installs the battle's options service
// and joins the command states' grid lines to the HUD on the sample field.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/demo_program_fixture.h"
#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "battle/command/command_hooks.h"
#include "battle/hud/grid_lines.h"
#include "battle/system/system.h"
#include "ui/widget/terrain_polylines.h"
#include "olib/battle_entry.h"

namespace {

using BattleOptionsStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;
namespace GRID_LINE = orvik::UI::GRID_LINE;

// What the running program answered at the first input poll.
struct options_probe_t final : null_input_service_t {
    bool looked = false, service = false, battle = false;
    std::uint32_t grid_line = 0, vertical_line = 0;
    std::size_t battle_only = 99, with_menu = 0, after_menu = 99;
    std::int32_t width = 0;

    static std::size_t segments() {
        const auto viewer = GRID_LINE::live_grid_line_viewer();
        if (!viewer || !viewer->drawing() || viewer->drawing()->lines.empty()) return 0;
        std::size_t n = 0;
        for (const auto& list : viewer->drawing()->lines.front()->polylines) n += list.size();
        return n;
    }
    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        grid_line = ProcessSettings().BtlGridLine;
        vertical_line = ProcessSettings().BtlVerticalLine;
        service = shell::BattleOptionsService.installed();
        battle = Battle::start_battle(1, 1, false, 0, false, false, 0);
        if (Battle::system_t* const system = Battle::current_system()) width = system->terrain().width;
        // Option 2: the battle's own kind-4 holder shows nothing, the
        // command menu's kind-2 holder the whole field.
        battle_only = segments();
        {
            const std::shared_ptr<const void> menu = Battle::CommandHooks->grid_line_holder(GRID_LINE::kind_browse);
            with_menu = segments();
        }
        after_menu = segments();
        (void)Battle::abort_battle();
    }
};

}  // namespace

TEST_F(BattleOptionsStartupTest, TheStoredGridLineOptionIsReadAndDrivesTheLines) {
    ASSERT_TRUE(RegWriteDword(section_main, u"BtlGridLine", 2));
    const auto probe = RunProgramWithProbe<options_probe_t>();
    ASSERT_TRUE(probe->looked);
    EXPECT_EQ(probe->grid_line, 2u) << "read from the settings file";
    EXPECT_EQ(probe->vertical_line, 1u) << "not stored: its default";
    EXPECT_TRUE(probe->service) << "the game page's battle options are the battle's own";
    ASSERT_TRUE(probe->battle);
    const auto cells = static_cast<std::size_t>(probe->width) * static_cast<std::size_t>(probe->width);
    EXPECT_EQ(probe->battle_only, 0u);
    EXPECT_EQ(probe->with_menu, cells * 4);
    EXPECT_EQ(probe->after_menu, 0u);
    const std::string log = log_utf8();
    const std::size_t at = log.find("Services not installed: ");
    ASSERT_NE(at, std::string::npos);
    const std::string missing = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(missing.find("battle options"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("command hooks"), std::string::npos) << missing;
}
