// The shared battle panels on their stacks: one panel per kind on top,
// a panel of another kind covering it, the covered one shown again when the
// top one goes, and stacks whose panels are all gone.
#include "battle/command/panel_stacks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "battle_machine_fixture.h"
#include "olib/log_capture.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;

// The battle screens share their panels through stacks: the get-or-make calls return the top panel
// if it is of the wanted kind and otherwise put a new one on top, while the top calls only look. A
// stack does not keep its panels alive, so the tests hold them and let one go by resetting its
// pointer, which is what uncovers the panel below. Variables that must outlast a cover are const,
// and the covering ones are reset within the test.
class PanelStacksTest : public battle_test::battle_machine_test_t {
protected:
    void TearDown() override {
        // The stacks outlive a single test, so they are emptied here, before the base fixture
        // takes down the battle they belong to.
        UI::help_panel_stack().clear();
        UI::status_panel_stack().clear();
        battle_machine_test_t::TearDown();
    }
    std::size_t count(const std::u16string& line) const {
        const std::u16string text = log.debug_text();
        std::size_t n = 0;
        // The search resumes one character after each find, so overlapping matches count as well:
        // "aa" is found twice in "aaa".
        for (std::size_t at = text.find(line); at != std::u16string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    olib_test::log_capture_t log;
};

TEST_F(PanelStacksTest, AStatusPanelOfAnotherScreenCoversTheFirstUntilItGoes) {
    const auto listed = get_or_make_status_viewer_from_right_menu();
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->shown()) << "status panels are shown when made";
    EXPECT_EQ(get_or_make_status_viewer_from_right_menu(), listed);
    EXPECT_EQ(top_status_viewer_from_right_menu(), listed);
    EXPECT_EQ(top_status_viewer_from_user_menu(), nullptr);

    auto detail = get_or_make_status_viewer_from_user_menu();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->shown());
    EXPECT_FALSE(listed->shown()) << "covered by the newer panel";
    EXPECT_EQ(top_status_viewer_from_user_menu(), detail);
    EXPECT_EQ(top_status_viewer_from_right_menu(), nullptr) << "the panels below the top are not searched";

    detail.reset();
    EXPECT_TRUE(listed->shown()) << "shown again when the covering panel goes";
    EXPECT_EQ(top_status_viewer_from_right_menu(), listed);
    EXPECT_EQ(top_status_viewer_from_user_menu(), nullptr);
}

TEST_F(PanelStacksTest, StacksWhosePanelsAreGoneAnswerNothingAndEmpty) {
    auto first = get_or_make_status_viewer_from_user_menu();
    auto second = get_or_make_status_viewer_from_right_menu();
    // The first user-menu panel is still alive at the bottom, but the right-menu one is on top, so
    // this call makes a new panel instead of reaching down for it.
    auto third = get_or_make_status_viewer_from_user_menu();
    EXPECT_NE(third, first) << "a new panel on top of another kind";
    // Released from the bottom up, so the lower panels go while still covered and the stack has to
    // cope with dead entries below a live top.
    first.reset();
    second.reset();
    third.reset();
    EXPECT_EQ(top_status_viewer_from_user_menu(), nullptr);
    EXPECT_EQ(top_status_viewer_from_right_menu(), nullptr);
    EXPECT_TRUE(UI::status_panel_stack().empty());
    EXPECT_EQ(top_help_viewer(), nullptr);
    EXPECT_TRUE(UI::help_panel_stack().empty());
}

TEST_F(PanelStacksTest, AHeldHelpPanelIsSharedByItsKindAndCoveredByTheOther) {
    const auto centre = get_or_make_help_viewer_center();
    ASSERT_NE(centre, nullptr);
    EXPECT_TRUE(centre->shown()) << "a help pane is up when it is made";
    EXPECT_EQ(get_or_make_help_viewer_center(), centre);
    EXPECT_EQ(top_help_viewer(), nullptr);

    auto edge = get_or_make_help_viewer();
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(get_or_make_help_viewer(), edge);
    EXPECT_EQ(top_help_viewer_center(), nullptr);
    EXPECT_EQ(UI::status_panel_stack().size(), 0u) << "the stacks are apart";

    EXPECT_TRUE(edge->shown());
    EXPECT_FALSE(centre->shown());
    // Equal to the centre pane's x once 50 is added: the edge pane's origin lies 50 to the left.
    EXPECT_EQ(edge->origin().x + 50.0f, centre->origin().x) << "the active-skill list's pane stands further left";
    edge.reset();
    EXPECT_TRUE(centre->shown());
    EXPECT_EQ(top_help_viewer_center(), centre);
    EXPECT_EQ(count(u"Not built yet: orvik::UI::help_viewer_t."), 0u);
}

// Once the scene core has stopped, a panel that goes shows none below it.
TEST_F(PanelStacksTest, APanelGoingAfterItsSceneStoppedShowsNoOther) {
    const auto listed = get_or_make_status_viewer_from_right_menu();
    auto detail = get_or_make_status_viewer_from_user_menu();
    // The flag must be cleared before the reset. With the core still running, the same release
    // would show the listed panel again, as the first test expects.
    core->clear_flag();
    detail.reset();
    EXPECT_FALSE(listed->shown());
}

}  // namespace
