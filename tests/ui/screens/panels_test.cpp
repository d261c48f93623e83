// Panel bases over a small world of their own: a scene core with its draw
// container, a test bridge attached to it, the device and the balloon's frame
// picture. Groups show only their newest live member; text viewers open menu
// frames and balloons and write cells on a 20 by 24 grid.
#include "ui/screens/panels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "graphics/shared_font.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "ui/balloon_fixture.h"
#include "ui/menu/menu_registry.h"
#include "ui/test_bridge.h"
#include "ui/widget/balloon_box.h"

namespace {

using namespace orvik;
using UI::text_viewer_t;
using UI::visiblable_t;
using widget::rect_t;
using widget::font_text_t;

// A panel that counts its builds and keeps one token while shown (and
// whatever it is handed in pass_on, at its next build), and one while hidden.
class plain_panel_t : public visiblable_t, public UI::has_group_t<plain_panel_t, 1> {
public:
    // Passing a null group makes a panel that joins nothing; by default it joins the group shared
    // by the whole process. The group's address is taken once here, at construction.
    explicit plain_panel_t(const std::shared_ptr<plain_panel_t>& self, group_t* group = &process_group())
        : visiblable_t(self, group) {}
    int builds = 0;
    // Weak on purpose: the keep list holds the only strong reference, so an expired token proves
    // that the list was released.
    std::weak_ptr<const void> token;
    std::shared_ptr<const void> pass_on;
    // Works like token, but for the hidden keep list: it is alive while the panel is hidden after
    // having been shown.
    std::weak_ptr<const void> hidden_token;
    // The size of the shown keep list when the hidden content was made.
    std::size_t shown_kept_at_hide = 0;

protected:
    // Runs once per build. The entries pushed here live exactly as long as the shown keep list
    // holds them, which lets the tests read the list's state through weak pointers.
    void create_content(keep_list_t& keep) override {
        ++builds;
        auto t = std::make_shared<int>(builds);
        token = t;
        keep.push_back(t);
        // The move empties the member, so the keep list becomes the owner and the next build keeps
        // the token alone. A list of 2 entries after the first build is therefore 1 entry after
        // the second.
        if (pass_on) keep.push_back(std::move(pass_on));
    }
    void create_hidden_content(keep_list_t& keep) override {
        // Reading the shown list from inside this call records the order of hiding: 1 means that
        // the shown content was still held when the hidden content was made, 0 would mean that it
        // had already gone.
        shown_kept_at_hide = shown_keep_list().size();
        auto t = std::make_shared<int>(0);
        hidden_token = t;
        keep.push_back(t);
    }
};

// Fails after it has joined its group.
class throwing_panel_t : public plain_panel_t {
public:
    // The base constructors have finished by the time the body runs, so the panel is already in
    // the group and has hidden the older member when the exception leaves.
    explicit throwing_panel_t(const std::shared_ptr<throwing_panel_t>& self) : plain_panel_t(self) {
        throw std::runtime_error("made to fail");
    }
};

// Of another class, in the same group.
class other_panel_t : public visiblable_t {
public:
    // Uses plain_panel_t's group rather than one of its own, which gives a group whose members
    // differ in class.
    explicit other_panel_t(const std::shared_ptr<other_panel_t>& self)
        : visiblable_t(self, &plain_panel_t::process_group()) {}
};

// A text viewer whose panel is a menu frame or a balloon with two cells.
class cell_panel_t : public UI::text_viewer_ex, public UI::has_group_t<cell_panel_t, 1> {
public:
    cell_panel_t(const std::shared_ptr<cell_panel_t>& self, bool balloon, rect_t rect)
        : text_viewer_ex(self, &process_group()), balloon_(balloon), rect_(rect) {}

    // Strong references held next to those of the keep list. They outlive a hide or a clear, so a
    // test must reset them before it can expect the texts to be gone.
    std::shared_ptr<font_text_t> label, number;
    palette_t palette_seen{};

protected:
    // The returned root is a raw pointer and frame is weak; neither owns anything. What keeps both
    // alive is the entry that the open call puts into the shown keep list.
    draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) override {
        draw::has_children_t* root = nullptr;
        if (balloon_) {
            // The holder is a strong local reference here. Once it goes out of scope the shown
            // keep list carries the balloon on, and frame can still be locked.
            auto [r, holder] = open_balloon(rect_);
            frame = holder;
            root = r;
        } else {
            // open_at takes a position and a size, so the right and bottom edges are turned into
            // width and height: {100, 50, 300, 150} becomes 100, 50, 200, 100.
            root = open_at(rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, frame);
        }
        // Must follow the open call, because opening selects the palette: the light one for a
        // balloon, the default one for a menu frame. Read earlier, it would still be the palette
        // of the previous open.
        palette_seen = palette();
        // Unlike the text and number helpers, add_cell is given the parent, the origin and the
        // edge colour explicitly, and returns the text it made.
        label = add_cell(root, origin(), 0, 0, shared_wstring_t(u"HP"), palette()[0], palette()[edge_entry],
                         align_left, nullptr);
        (void)add_number_cell(8.25f, 0, 1234, palette()[1], number);
        return root;
    }

private:
    bool balloon_;
    rect_t rect_;
};

// Each test gets a fresh core and bridge and empty groups. The groups, the display scale and the
// menu registry are process-wide, so they are put back in order on both sides of a test.
class PanelTest : public BalloonTest {
protected:
    void SetUp() override {
        BalloonTest::SetUp();
        graphics::GDIPLUS::Initialize();
        widget::Menu::reset_menu_registry_for_testing();
        globals::InitInterfacePalettes();
        // Saved before it is overwritten, since several tests change the scale and later tests
        // must not inherit that.
        saved_scale_ = DisplayScale;
        DisplayScale = 1.0;
        // The group is static and survives from one test to the next. Left-over entries would
        // shift the sizes the tests count and the point at which a join purges.
        plain_panel_t::process_group().clear();
        cell_panel_t::process_group().clear();
        // The core comes first because the bridge is attached to it. Panels pick up the current
        // bridge when they are made, so both must exist before the first panel.
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->attach(*core, nullptr, nullptr);
    }
    void TearDown() override {
        // Released in the reverse order of SetUp: the bridge goes before the core it is attached
        // to, and the fonts before the graphics layer beneath them.
        bridge.reset();
        core.reset();
        plain_panel_t::process_group().clear();
        cell_panel_t::process_group().clear();
        DisplayScale = saved_scale_;
        widget::Menu::reset_menu_registry_for_testing();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        BalloonTest::TearDown();
    }

    static std::shared_ptr<plain_panel_t> shown_panel() {
        // The factory supplies the self argument of the constructor, so callers give just the
        // arguments that follow it.
        auto p = pre_shared::make_shared<plain_panel_t>();
        p->show();
        return p;
    }
    // Returns the viewer not yet shown, so no panel has been opened. Making it already joins the
    // group, however, and that hides an older shown viewer.
    static std::shared_ptr<cell_panel_t> viewer(bool balloon = false, rect_t rect = {100, 50, 300, 150}) {
        return pre_shared::make_shared<cell_panel_t>(balloon, rect);
    }
    static bool in_draw_container(const core::core_t& c, const draw::node_t* node) {
        bool found = false;
        // The visit goes over all nodes without stopping early, so the result is accumulated with
        // an or; a plain assignment would keep just the last comparison.
        c.draws().visit([&](draw::node_t& n) { found = found || &n == node; });
        return found;
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    double saved_scale_ = 1.0;
};

// ---- groups ----

TEST_F(PanelTest, NewerMemberHidesTheOlderAndItsDeathShowsTheOlderAgain) {
    auto older = shown_panel();
    EXPECT_TRUE(older->shown());
    EXPECT_FALSE(older->token.expired());

    auto newer = shown_panel();
    EXPECT_FALSE(older->shown());
    EXPECT_TRUE(older->token.expired()) << "hiding releases the shown keep list";
    EXPECT_TRUE(newer->shown());
    EXPECT_EQ(plain_panel_t::process_group().size(), 2u);

    // This is the last reference, so the panel dies here. Its death pops its own entry and shows
    // the newest member still alive, which is the older one.
    newer.reset();
    EXPECT_TRUE(older->shown());
    EXPECT_EQ(older->builds, 2) << "shown again through create_content";
    EXPECT_EQ(plain_panel_t::process_group().size(), 1u) << "the dead entry is popped";
}

TEST_F(PanelTest, OlderMembersDeathWhileTheNewerLivesChangesNothingVisible) {
    auto older = shown_panel();
    auto newer = shown_panel();
    // The dead entry stands in front of a live one. The newest live member is unchanged and
    // already shown, so nothing is built and its token survives.
    older.reset();
    EXPECT_TRUE(newer->shown());
    EXPECT_EQ(newer->builds, 1) << "a shown member is not rebuilt";
    EXPECT_FALSE(newer->token.expired());
}

TEST_F(PanelTest, HidingMakesTheHiddenContentFirstAndShowingReleasesIt) {
    auto older = shown_panel();
    auto newer = shown_panel();
    // The value 1 is the token entry, seen while create_hidden_content ran. The empty list checked
    // next shows that the release came after that.
    EXPECT_EQ(older->shown_kept_at_hide, 1u) << "the shown keep list is released after create_hidden_content";
    EXPECT_TRUE(older->shown_keep_list().empty());
    ASSERT_FALSE(older->hidden_token.expired());
    EXPECT_EQ(older->hidden_keep_list().size(), 1u);

    newer.reset();
    ASSERT_TRUE(older->shown());
    EXPECT_TRUE(older->hidden_token.expired()) << "showing releases the hidden keep list";
    EXPECT_TRUE(older->hidden_keep_list().empty());
}

// The shown keep list may hold the last reference to an older member of the
// group. Hiding releases it, and that member's death shows the panel again
// while the release is under way: the panel must come out whole.
TEST_F(PanelTest, MemberReleasedByHidingMayShowThePanelAgain) {
    // Made first, so it is the oldest entry of the group; the panel that will own it joins after
    // it.
    auto kept = pre_shared::make_shared<plain_panel_t>();
    const std::weak_ptr<plain_panel_t> watched = kept;
    auto older = pre_shared::make_shared<plain_panel_t>();
    // From here on older owns it alone, first through pass_on and, once show has built the
    // content, through the shown keep list. The 2 entries are the token and this member.
    older->pass_on = std::move(kept);
    older->show();
    ASSERT_EQ(older->shown_keep_list().size(), 2u);

    // Joining hides older, which releases its list and so destroys the kept member. That death
    // looks for a panel to show and finds older, still in the middle of being hidden.
    auto newer = shown_panel();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(older->builds, 2) << "the released member's death showed the panel again";
    // Whatever the panel ended as, its flag, its list and its content agree.
    EXPECT_EQ(older->shown(), !older->token.expired());
    // The rebuilt list can hold the token alone, because pass_on was moved out by the first build.
    // Hence 1 entry if shown and 0 if not, and never the 2 of the start.
    EXPECT_EQ(older->shown_keep_list().size(), older->shown() ? 1u : 0u);
}

// The factory still owns a panel whose constructor throws, so its group
// entry locks while it unwinds: it must not count as the live member.
TEST_F(PanelTest, PanelWhoseConstructorThrowsAfterJoiningShowsTheOlderAgain) {
    auto older = shown_panel();
    EXPECT_THROW((void)pre_shared::make_shared<throwing_panel_t>(), std::runtime_error);
    EXPECT_TRUE(older->shown());
    // The failed panel hid older when it joined, and its unwinding showed older again, so the
    // content was built twice.
    EXPECT_EQ(older->builds, 2);
    EXPECT_EQ(UI::current_in_group<plain_panel_t>(plain_panel_t::process_group()), older);
    EXPECT_EQ(plain_panel_t::process_group().size(), 1u) << "the failed panel's entry is popped";
}

TEST_F(PanelTest, PanelsAreMadeHiddenAndShowIsIdempotent) {
    auto p = pre_shared::make_shared<plain_panel_t>();
    EXPECT_FALSE(p->shown());
    // Nothing is built at construction; content is made by show. The second show below finds the
    // panel already shown and leaves both the count and the list alone.
    EXPECT_EQ(p->builds, 0);
    p->show();
    p->show();
    EXPECT_EQ(p->builds, 1);
    EXPECT_EQ(p->shown_keep_list().size(), 1u);
}

TEST_F(PanelTest, PanelWithoutAGroupIsNeverHiddenByOthers) {
    // With a null group it gets no entry, so a later join cannot find it; the group then counts
    // the other panel alone.
    auto loose = pre_shared::make_shared<plain_panel_t>(nullptr);
    loose->show();
    auto member = shown_panel();
    EXPECT_TRUE(loose->shown());
    EXPECT_EQ(plain_panel_t::process_group().size(), 1u);
}

// Joins at a size of 9, 19, ... first purge every dead entry; other joins
// only pop dead entries at the back.
TEST_F(PanelTest, EveryTenthJoinPurgesTheDeadEntriesOfTheWholeGroup) {
    struct row_t {
        std::size_t before;  // entries before the join: the first and last live, the others dead
        std::size_t after;
    } rows[] = {{8, 9}, {9, 3}, {10, 11}, {19, 3}};
    // With 9 entries, 7 are dead: the join purges them and leaves 2 live ones plus the new one, 3
    // in all. With 8 or 10 there is no purge, and the live entry at the back keeps the dead ones
    // before it from being popped, so the size just grows by 1.
    for (const row_t& r : rows) {
        plain_panel_t::process_group().clear();
        std::vector<std::shared_ptr<plain_panel_t>> members;
        for (std::size_t i = 0; i < r.before; ++i) members.push_back(pre_shared::make_shared<plain_panel_t>());
        // The bounds spare the first and the last member. The live last one matters most: without
        // it the dead entries would be at the back and would be popped without any purge.
        for (std::size_t i = 1; i + 1 < r.before; ++i) members[i].reset();
        // Makes sure that the deaths above removed nothing themselves, so the change in size
        // measured below is the work of the join.
        ASSERT_EQ(plain_panel_t::process_group().size(), r.before);
        auto joined = pre_shared::make_shared<plain_panel_t>();
        EXPECT_EQ(plain_panel_t::process_group().size(), r.after) << r.before;
        EXPECT_EQ(plain_panel_t::process_group().front().lock(), members.front()) << "order is kept";
        EXPECT_EQ(plain_panel_t::process_group().back().lock(), joined);
    }
}

TEST_F(PanelTest, CurrentInGroupFindsTheNewestLiveMemberOfTheClass) {
    auto& group = plain_panel_t::process_group();
    EXPECT_EQ(UI::current_in_group<plain_panel_t>(group), nullptr);
    EXPECT_TRUE(group.empty());

    // Panels without a bridge cannot tell whether the scene runs, so their
    // deaths leave their entries behind.
    bridge.reset();
    {
        auto a = pre_shared::make_shared<plain_panel_t>();
        auto b = pre_shared::make_shared<plain_panel_t>();
    }
    ASSERT_EQ(group.size(), 2u);
    // The search pops dead entries from the back as it goes, so asking for the current member also
    // changes the group: here 2 entries become 0.
    EXPECT_EQ(UI::current_in_group<plain_panel_t>(group), nullptr);
    EXPECT_TRUE(group.empty());

    auto a = pre_shared::make_shared<plain_panel_t>();
    { auto dead_newer = pre_shared::make_shared<plain_panel_t>(); }
    { auto dead_newest = pre_shared::make_shared<plain_panel_t>(); }
    // Step by step: a joins (1), the next joins and dies (2, its entry stays), the last pops that
    // dead entry and joins (2), then dies and leaves its own entry behind.
    ASSERT_EQ(group.size(), 2u) << "the join popped the dead entry at the back";
    EXPECT_EQ(UI::current_in_group<plain_panel_t>(group), a);
    EXPECT_EQ(group.size(), 1u) << "dead entries at the back are popped";

    // A live member of another class ends the search.
    auto other = pre_shared::make_shared<other_panel_t>();
    // Null although a is still alive further down: the search stops at the newest live member and
    // returns it only if it is of the class asked for.
    EXPECT_EQ(UI::current_in_group<plain_panel_t>(group), nullptr);
    EXPECT_EQ(UI::current_in_group<other_panel_t>(group), other);
    // The class asked for may be a base: every group member is a visiblable_t, so the newest live
    // one matches.
    EXPECT_EQ(UI::current_in_group<visiblable_t>(group), other);
}

TEST_F(PanelTest, NoPanelIsShownAgainWhileTheCoreIsTornDown) {
    auto older = shown_panel();
    auto newer = shown_panel();
    // The core and the bridge both still exist, so it is the cleared flag, not a missing bridge,
    // that keeps older hidden. Its build count therefore stays at 1.
    core->clear_flag();
    newer.reset();
    EXPECT_FALSE(older->shown());
    EXPECT_EQ(older->builds, 1);
}

// The bridge and its observables are held weakly: a panel that outlives its
// bridge neither keeps it alive nor touches it when it dies.
TEST_F(PanelTest, PanelThatOutlivesItsBridgeDiesWithoutTouchingIt) {
    auto older = shown_panel();
    auto newer = shown_panel();
    // Both panels were made while the fixture's bridge was current, and each took it at
    // construction.
    EXPECT_EQ(newer->bridge(), bridge);
    EXPECT_EQ(newer->observables(), bridge->observables());
    EXPECT_NE(newer->observables(), nullptr);

    const std::weak_ptr<UI::bridge_i> watched = bridge;
    // The fixture held the last strong reference, so the bridge dies here although two panels
    // still refer to it. From now on their accessors return null.
    bridge.reset();
    EXPECT_TRUE(watched.expired()) << "panels do not keep their bridge alive";
    EXPECT_EQ(newer->bridge(), nullptr);
    EXPECT_EQ(newer->observables(), nullptr);
    // Without its bridge the panel cannot know the core runs: nothing is
    // brought back.
    newer.reset();
    EXPECT_FALSE(older->shown());
    // This panel dies with no bridge left and while hidden; its destructor has to get by without
    // either.
    older.reset();
}

TEST_F(PanelTest, PanelMadeWithoutACurrentBridgeHasNone) {
    // Must happen before the panel is made, since the bridge is looked up at construction. The
    // panel can still be shown without one.
    bridge.reset();
    ASSERT_EQ(UI::current_bridge(), nullptr);
    auto p = shown_panel();
    EXPECT_EQ(p->bridge(), nullptr);
    EXPECT_EQ(p->observables(), nullptr);
}

// ---- text viewers ----

TEST_F(PanelTest, ViewerTakesTheInterfaceFontAndTheDefaultPalette) {
    // The texture doubles between scales 1.34 and 1.35. The rows on either side of that step pin
    // down where it lies.
    struct row_t {
        double scale;
        std::int32_t texture;
    } rows[] = {{1.0, 512}, {1.34, 512}, {1.35, 1024}};
    for (const row_t& r : rows) {
        // Set before the viewer is made and before the wanted description is computed, so that
        // both see the same scale.
        DisplayScale = r.scale;
        auto v = viewer();
        ASSERT_NE(v->font(), nullptr);
        graphics::D3DFontDesc want;
        ASSERT_TRUE(graphics::SharedFontDescription(20, 2, 0, want));
        const graphics::D3DFontDesc& got = v->font()->shared->description;
        EXPECT_EQ(graphics::FaceName(got.font), graphics::FaceName(want.font));
        EXPECT_EQ(got.font.lfHeight, want.font.lfHeight);
        EXPECT_EQ(v->font()->shared->texture_size, r.texture) << r.scale;
        EXPECT_EQ(v->palette(), globals::InterfacePalette(0));
        // The root exists only after an open call; until then the viewer has nowhere to put a
        // cell.
        EXPECT_EQ(v->root(), nullptr);
    }
}

TEST_F(PanelTest, HiddenViewerHoldsNoDrawNodeAndShowRebuildsItsPanel) {
    auto older = viewer();
    older->show();
    // Kept weak, like first_root, so that the test itself does not prolong the life of what it
    // watches.
    const std::weak_ptr<const void> first_frame = older->frame();
    ASSERT_FALSE(first_frame.expired());
    const std::weak_ptr<draw::has_children_t> first_root = older->root_node();
    ASSERT_NE(first_root.lock(), nullptr);
    EXPECT_TRUE(in_draw_container(
        *core, std::static_pointer_cast<const widget::Menu::frame_box_t>(first_frame.lock()).get()));

    // Making the viewer is enough to hide the older one. Its balloon belongs to the same group as
    // the menu frame, so the two kinds displace each other.
    auto newer = viewer(true);
    newer->show();
    EXPECT_TRUE(first_frame.expired());
    EXPECT_TRUE(first_root.expired());
    EXPECT_EQ(older->root(), nullptr);
    EXPECT_TRUE(older->shown_keep_list().empty());
    // The text is still alive at this point through the viewer's own member. Once both members are
    // reset it expires, which shows that no node or list kept it.
    const std::weak_ptr<font_text_t> old_label = older->label;
    older->label.reset();
    older->number.reset();
    EXPECT_TRUE(old_label.expired());

    newer.reset();
    ASSERT_TRUE(older->shown());
    EXPECT_NE(older->frame(), nullptr);
    EXPECT_NE(older->root_node(), nullptr);
    ASSERT_NE(older->label, nullptr);
    // The members were emptied above, so a label with its text can only come from make_panel
    // having run again.
    EXPECT_EQ(std::u16string(*older->label->text()), u"HP");
}

TEST_F(PanelTest, ClearKeepsTheFrameAndDropsEverythingElse) {
    for (const bool balloon : {false, true}) {
        auto v = viewer(balloon);
        v->show();
        const std::weak_ptr<const void> frame = v->frame();
        const std::weak_ptr<font_text_t> label = v->label;
        // Drops the test class's own references, leaving the keep list as the owner. Otherwise the
        // label would survive the clear and the check for expiry would fail.
        v->label.reset();
        v->number.reset();
        ASSERT_FALSE(label.expired());

        EXPECT_TRUE(v->clear());
        EXPECT_TRUE(label.expired()) << balloon;
        EXPECT_FALSE(frame.expired()) << balloon;
        // The remaining entry is the frame. It also owns the cell root, which is why the root
        // survives the clear while its children are gone.
        EXPECT_EQ(v->shown_keep_list().size(), 1u);
        ASSERT_NE(v->root_node(), nullptr);
        EXPECT_FALSE(v->root_node()->children().any_alive());
        // The grid is usable again.
        EXPECT_TRUE(v->add_text_cell(0, 1, shared_wstring_t(u"again"), v->palette()[1]));
        EXPECT_TRUE(v->root_node()->children().any_alive());
    }
    // A viewer that never made its panel has no root to clear.
    EXPECT_FALSE(viewer()->clear());
}

TEST_F(PanelTest, OpenAttachesTheFrameAndPutsTheCellRootAtTheRectsCorner) {
    auto v = viewer();
    v->show();
    // The frame is handed out as a pointer to void, so the static cast is valid just for a viewer
    // that opened a menu frame. A balloon's frame is a holder of nodes and must not be cast this
    // way.
    auto frame = std::static_pointer_cast<const widget::Menu::frame_box_t>(v->frame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->get_rect(), (rect_t{100, 50, 300, 150}));
    EXPECT_TRUE(frame->attached());
    EXPECT_EQ(v->origin().x, 100.0f);
    EXPECT_EQ(v->origin().y, 50.0f);
    const auto& m = *v->root_node()->bone().transform;
    // Row 3 of the matrix holds the translation, so the root is moved to the rect's corner and the
    // cells under it use coordinates relative to that corner.
    EXPECT_EQ(m.m[3][0], 100.0f);
    EXPECT_EQ(m.m[3][1], 50.0f);
    // The frame holds the cell root: a holder of the frame holds both, also
    // once the hidden panel has let its own references go.
    const std::weak_ptr<draw::has_children_t> root = v->root_node();
    std::shared_ptr<const void> held = v->frame();
    // The typed pointer is another strong reference to the same frame. It has to go, so that held
    // is the last one when it is reset.
    frame.reset();
    auto newer = viewer();
    ASSERT_FALSE(v->shown());
    ASSERT_TRUE(v->shown_keep_list().empty());
    EXPECT_FALSE(root.expired());
    held.reset();
    EXPECT_TRUE(root.expired());
}

TEST_F(PanelTest, OpenAtOpensTheRectOfItsSizeAndReturnsTheCellRoot) {
    auto v = viewer();
    // Called without show, so make_panel does not run and the keep list holds exactly what open_at
    // itself put there: the frame.
    draw::has_children_t* root = v->open_at(10, 20, 300, 40);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, v->root());
    EXPECT_EQ(v->origin().x, 10.0f);
    EXPECT_EQ(v->origin().y, 20.0f);
    ASSERT_EQ(v->shown_keep_list().size(), 1u);
    auto frame = std::static_pointer_cast<const widget::Menu::frame_box_t>(v->shown_keep_list()[0]);
    // Position plus size gives the far corner: 10 + 300 = 310 and 20 + 40 = 60.
    EXPECT_EQ(frame->get_rect(), (rect_t{10, 20, 310, 60}));
    EXPECT_TRUE(frame->attached());
}

TEST_F(PanelTest, AddedWidgetHangsUnderTheCellRootWhileShown) {
    for (const bool by_clear : {false, true}) {
        auto v = viewer();
        v->show();
        std::shared_ptr<draw::node_t> w =
            pre_shared::make_shared<font_text_t>(20u, widget::vector2_t{}, 0xFFFFFFFFu, 1.0);
        const std::weak_ptr<draw::node_t> watched = w;
        v->add_widget(w);
        EXPECT_EQ(v->shown_keep_list().back(), w) << by_clear;
        bool under_root = false;
        v->root()->children().visit([&](draw::node_t& n) { under_root = under_root || &n == w.get(); });
        EXPECT_TRUE(under_root) << by_clear;
        // Leaves the keep list as the owner. The cell root's child entry does not keep the widget
        // alive, as the expiry further down shows.
        w.reset();
        ASSERT_FALSE(watched.expired());

        // Declared outside the branch so that the newer viewer lives on to the check; its death
        // would show v again.
        std::shared_ptr<cell_panel_t> newer;
        if (by_clear)
            EXPECT_TRUE(v->clear());
        else
            newer = viewer();
        EXPECT_TRUE(watched.expired()) << (by_clear ? "cleared" : "hidden");
    }
}

TEST_F(PanelTest, OpenWithoutADrawContainerLeavesTheFrameUnattached) {
    // The draw container belongs to the core, so both are released before the viewer is made. The
    // open still builds and keeps a frame; only the attaching is skipped, with a line in the log.
    bridge.reset();
    core.reset();
    ASSERT_EQ(UpdateV2::current_draw_container(), nullptr);
    auto v = viewer();
    v->show();
    auto frame = std::static_pointer_cast<const widget::Menu::frame_box_t>(v->frame());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->attached());
    EXPECT_NE(log_utf8().find("Container not found."), std::string::npos);
}

TEST_F(PanelTest, BalloonMarginsFollowTheDisplayScale) {
    // The rect is 631 by 100, and balloon coordinates start at its corner. At scale 1 and above
    // the margins are 8 and 6, giving -8, -6, 631 + 8 = 639 and 100 + 6 = 106. At 0.62 and below
    // they are 0. At 0.81, halfway between 0.62 and 1, they are 4 and 3.
    struct row_t {
        double scale;
        rect_t balloon;
    } rows[] = {
        {1.0, {-8, -6, 639, 106}},
        {1.5, {-8, -6, 639, 106}},
        {0.81, {-4, -3, 635, 103}},
        {0.62, {0, 0, 631, 100}},
        {0.5, {0, 0, 631, 100}},
    };
    for (const row_t& r : rows) {
        DisplayScale = r.scale;
        auto v = viewer(true, {20, 30, 651, 130});
        auto [root, holder] = v->open_balloon({20, 30, 651, 130});
        ASSERT_NE(holder, nullptr);
        // Entry 1 of the holder is the balloon, between the base node at 0 and the cell root at 2.
        auto balloon = std::dynamic_pointer_cast<widget::balloon_box_t>((*holder)[1]);
        ASSERT_NE(balloon, nullptr);
        const rect_t& b = balloon->get_rect();
        EXPECT_NEAR(b.left, r.balloon.left, 1e-5) << r.scale;
        EXPECT_NEAR(b.top, r.balloon.top, 1e-5) << r.scale;
        EXPECT_NEAR(b.right, r.balloon.right, 1e-4) << r.scale;
        EXPECT_NEAR(b.bottom, r.balloon.bottom, 1e-4) << r.scale;
    }
}

TEST_F(PanelTest, OpenBalloonBuildsBaseBalloonAndCellRootInOrder) {
    auto v = viewer();
    auto [root, holder] = v->open_balloon({20, 30, 651, 130});
    auto base = std::dynamic_pointer_cast<draw::has_children_t>((*holder)[0]);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->priority(), 0x7FFE8074);
    EXPECT_EQ(base->depth(), 1.0f);
    EXPECT_TRUE(base->attached());
    EXPECT_EQ(base->bone().transform->m[3][0], 20.0f);
    EXPECT_EQ(base->bone().transform->m[3][1], 30.0f);
    // The returned root is a raw pointer into the holder and is valid only as long as the holder,
    // or the keep list that shares it, lives.
    EXPECT_EQ(root, (*holder)[2].get());
    EXPECT_EQ(v->root(), root);
    std::vector<const draw::node_t*> children;
    base->children().visit([&](draw::node_t& n) { children.push_back(&n); });
    // The order is part of the contract: the balloon comes first and the cell root second, so the
    // texts come after the fill.
    EXPECT_EQ(children, (std::vector<const draw::node_t*>{(*holder)[1].get(), (*holder)[2].get()}));
    EXPECT_FALSE((*holder)[2]->attached()) << "the cell root hangs under the base node only";
    EXPECT_EQ(v->origin().x, 20.0f);
    EXPECT_EQ(v->origin().y, 30.0f);
    // One entry owns all three nodes, so releasing it takes the whole balloon down together.
    ASSERT_EQ(v->shown_keep_list().size(), 1u);
    EXPECT_EQ(v->shown_keep_list()[0], holder);
}

TEST_F(PanelTest, BalloonUsesTheLightPaletteUntilTheNextOpen) {
    auto v = viewer();
    (void)v->open_balloon({0, 0, 100, 40});
    EXPECT_EQ(v->palette()[1], 0xFF000000u);
    EXPECT_EQ(v->palette()[11], 0xFFF0F1DAu);
    EXPECT_EQ(v->palette(), globals::InterfacePalette(1));
    (void)v->open({0, 0, 100, 40});
    // A menu frame selects the default palette again, so colours read before an open must not be
    // reused after it.
    EXPECT_EQ(v->palette(), globals::InterfacePalette(0));
    EXPECT_EQ(v->palette()[11], 0x60000000u);
}

// Both palettes, every entry, as the single-precision conversion gives them.
TEST(InterfaceTextPalettes, MatchTheirTablesByteForByte) {
    // This test runs without the fixture, so it has to fill the palettes itself.
    globals::InitInterfacePalettes();
    const globals::palette_t text = {0xFF66FFB2, 0xFFFFFFFF, 0xFF666666, 0xFFFF99B3, 0xFF55BBFF,
                                     0xFFFFA451, 0xFFACD926, 0xFFFFB366, 0xFFBFFF00, 0xFFBFFF00,
                                     0xFFFFDF00, 0x60000000, 0xFFFFC515, 0xFF55BBFF, 0xFFEAEAEA};
    const globals::palette_t light = {0xFF00994C, 0xFF000000, 0xFF999999, 0xFFF7003E, 0xFF007ACC,
                                      0xFFFFA451, 0xFF222B08, 0xFF994D00, 0xFF263300, 0xFF263300,
                                      0xFF332D00, 0xFFF0F1DA, 0xFF6A5000, 0xFF007ACC, 0xFF151515};
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(globals::InterfacePalette(0)[i], text[i]) << "default entry " << i;
        EXPECT_EQ(globals::InterfacePalette(1)[i], light[i]) << "light entry " << i;
    }
}

// ---- cells ----

TEST_F(PanelTest, CellAnchorsOnTheGridRoundedHalfToEven) {
    // The expected values follow x = 20 * column - 6 and y = 24 * row + 14. Column 8.25 gives 165
    // - 6 = 159, row 2 gives 48 + 14 = 62, and row -0.5 gives -12 + 14 = 2.
    struct row_t {
        float column, row;
        float x, y;
    } rows[] = {
        {0, 0, -6, 14},
        {8.25f, 0, 159, 14},
        {1, 2, 14, 62},
        {0.325f, 0, 0, 14},     // 0.5 rounds to 0
        {0.375f, 0, 2, 14},     // 1.5 rounds to 2
        {0, 0.25f, -6, 20},
        {0, -0.5f, -6, 2},
    };
    auto v = viewer();
    (void)v->open({100, 50, 300, 150});
    for (const row_t& r : rows) {
        auto cell = v->add_cell(v->root(), v->origin(), r.column, r.row, shared_wstring_t(u"x"), 0xFFFFFFFFu,
                                0x60000000u, -1, nullptr);
        ASSERT_NE(cell, nullptr);
        // The position is relative to the cell root. The origin of (100, 50) does not appear in
        // it, because the root's transform already adds it.
        EXPECT_EQ(cell->get_position().x, r.x) << r.column << "," << r.row;
        EXPECT_EQ(cell->get_position().y, r.y) << r.column << "," << r.row;
    }
}

TEST_F(PanelTest, CellIsAnOutlinedFontTextUnderTheParent) {
    auto v = viewer();
    (void)v->open({100, 50, 300, 150});
    const std::size_t kept = v->shown_keep_list().size();
    auto cell = v->add_cell(v->root(), v->origin(), 2, 1, shared_wstring_t(u"Gold"), 0xFF112233u, 0x80445566u, 0,
                            nullptr);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->size, 20u);
    EXPECT_EQ(cell->get_align_x(), 0);
    EXPECT_EQ(cell->get_align_y(), 1);
    EXPECT_EQ(cell->get_color(), 0xFF112233u);
    EXPECT_EQ(cell->get_alpha(), 1.0);
    EXPECT_EQ(cell->edge_kind, 2);
    EXPECT_EQ(cell->edge_color, 0x80445566u);
    EXPECT_EQ(std::u16string(*cell->text()), u"Gold");
    // One cell adds one entry: the viewer owns the text, and the returned pointer is an extra
    // reference.
    EXPECT_EQ(v->shown_keep_list().size(), kept + 1);
    bool under_root = false;
    v->root()->children().visit([&](draw::node_t& n) { under_root = under_root || &n == cell.get(); });
    EXPECT_TRUE(under_root);
}

TEST_F(PanelTest, NoCellForColourZeroAndTheRectIsZeroed) {
    auto v = viewer();
    (void)v->open({100, 50, 300, 150});
    const std::size_t kept = v->shown_keep_list().size();
    for (const shared_wstring_t& text : {shared_wstring_t(u"x"), shared_wstring_t()}) {
        // Starts with non-zero values, so the check fails if the refused cell leaves the rectangle
        // as it was.
        rect_t out{1, 2, 3, 4};
        EXPECT_EQ(v->add_cell(v->root(), v->origin(), 1, 1, text, 0, 0, -1, &out), nullptr);
        EXPECT_EQ(out, rect_t{});
        EXPECT_FALSE(v->add_text_cell(1, 1, text, 0));
    }
    EXPECT_EQ(v->shown_keep_list().size(), kept);
    // Nothing to write into before the first open.
    auto fresh = viewer();
    // A viewer that was never opened has no root, so the helpers return false even for a visible
    // colour, and a widget handed to it is not kept.
    EXPECT_FALSE(fresh->add_text_cell(0, 0, shared_wstring_t(u"x"), 0xFFFFFFFFu));
    EXPECT_FALSE(fresh->add_number_cell(0, 0, 5, 0xFFFFFFFFu));
    fresh->add_widget(pre_shared::make_shared<font_text_t>(20u, widget::vector2_t{}, 0xFFFFFFFFu, 1.0));
    EXPECT_TRUE(fresh->shown_keep_list().empty());
}

// A missing text arrives empty: it still gets its cell, and a rectangle of
// width 0 at the cell.
TEST_F(PanelTest, EmptyTextMakesAnEmptyCellAndAZeroWidthRect) {
    auto v = viewer();
    (void)v->open({100, 50, 300, 150});
    for (const std::int32_t alignment : {-1, 0, 1}) {
        rect_t out{};
        auto cell = v->add_cell(v->root(), v->origin(), 1, 1, shared_wstring_t(u""), 0xFFFFFFFFu, 0, alignment, &out);
        ASSERT_NE(cell, nullptr) << alignment;
        // Both forms of an empty text are accepted here, a null pointer and an empty string, so
        // callers have to cope with either.
        EXPECT_TRUE(cell->text() == nullptr || cell->text()->empty());
        // Column 1, row 1: anchor (14, 38), on the screen (114, 88).
        EXPECT_EQ(out, (rect_t{114, 68, 114, 92})) << alignment;
    }
    const std::size_t kept = v->shown_keep_list().size();
    EXPECT_TRUE(v->add_text_cell(0, 2, shared_wstring_t(), v->palette()[0]));
    EXPECT_EQ(v->shown_keep_list().size(), kept + 1);
}

// The cell's rectangle: the measured width (ten pixels a column), 24 high,
// starting 20 above the anchor, placed by the alignment.
TEST_F(PanelTest, OutRectangleFollowsTheAlignment) {
    // Four letters measure 40 pixels. From the anchor at 94, left alignment starts at 94, centring
    // at 94 - 20 = 74 and right alignment at 94 - 40 = 54. Values other than 0 and 1, such as 5 or
    // -7, count as left.
    struct row_t {
        std::int32_t alignment;
        float left;
    } rows[] = {{-1, 94}, {0, 74}, {1, 54}, {5, 94}, {-7, 94}};
    auto v = viewer();
    (void)v->open({100, 50, 300, 150});
    for (const row_t& r : rows) {
        rect_t out{};
        // Column 0: anchor x -6 → 94 on the screen; row 1: anchor y 38 → 88.
        ASSERT_NE(v->add_cell(v->root(), v->origin(), 0, 1, shared_wstring_t(u"abcd"), 0xFFFFFFFFu, 0, r.alignment,
                              &out),
                  nullptr);
        EXPECT_EQ(out, (rect_t{r.left, 68, r.left + 40, 92})) << r.alignment;
    }
}

TEST_F(PanelTest, TextAndNumberCellsUseTheEdgeEntryAndTheirAlignment) {
    auto v = viewer();
    (void)v->open({100, 50, 300, 150});
    rect_t out{};
    ASSERT_TRUE(v->add_text_cell(1, 0, shared_wstring_t(u"ab"), v->palette()[0], &out));
    EXPECT_EQ(out.left, 100.0f + 14.0f);

    std::shared_ptr<font_text_t> shared;
    // The overloads differ in what they hand back: a strong pointer, a weak one or nothing. The
    // weak one can still be locked because the keep list owns the text.
    std::weak_ptr<font_text_t> weak;
    ASSERT_TRUE(v->add_number_cell(8.25f, 1, -42, v->palette()[1], shared));
    ASSERT_TRUE(v->add_number_cell(8.25f, 2, 7, v->palette()[4], weak));
    EXPECT_TRUE(v->add_number_cell(8.25f, 3, 0, v->palette()[1]));
    EXPECT_FALSE(v->add_number_cell(8.25f, 3, 0, 0));
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(weak.lock(), nullptr);
    EXPECT_EQ(std::u16string(*shared->text()), u"-42");
    EXPECT_EQ(shared->get_align_x(), 1);
    // The caller gave no edge colour. It comes from the edge entry of the current palette, here
    // the default one.
    EXPECT_EQ(shared->edge_color, 0x60000000u);
    EXPECT_EQ(shared->get_position().x, 159.0f);
    EXPECT_EQ(weak.lock()->get_color(), 0xFF55BBFFu);

    // Filled in beforehand, so that the refused cell can be seen to reset the caller's pointer
    // rather than leave an old text in it.
    std::shared_ptr<font_text_t> none = shared;
    EXPECT_FALSE(v->add_number_cell(0, 0, 1, 0, none));
    EXPECT_EQ(none, nullptr);
}

TEST(TextViewerFormat, FormatIntIsSignedDecimal) {
    struct row_t {
        // INT32_MIN is the case to watch: its magnitude, 2147483648, does not fit into the type,
        // so the conversion must not simply negate the value.
        std::int32_t value;
        const char16_t* text;
    } rows[] = {{0, u"0"}, {-1, u"-1"}, {1234, u"1234"}, {INT32_MAX, u"2147483647"}, {INT32_MIN, u"-2147483648"}};
    for (const row_t& r : rows) EXPECT_EQ(text_viewer_t::format_int(r.value).view(), r.text) << r.value;
}

// ---- drawing ----

// A balloon panel with two cells drawn by the scene's draw container: the
// balloon's fill shows inside the rect, the texts over it, nothing outside.
TEST_F(PanelTest, BalloonPanelDrawsItsFrameAndTexts) {
    write_frame_picture();
    auto v = viewer(true, {200, 100, 500, 160});
    v->show();
    ASSERT_NE(v->label, nullptr);
    ASSERT_NE(v->number, nullptr);

    // The scene starts out black, so a black pixel means that nothing was drawn there.
    begin_text_scene(0xFF000000u);
    core::draw_2d_container(core->draws());
    std::uint32_t w = 0;
    const auto frame = back_buffer(w);
    // Forces the alpha to opaque, so that comparisons depend on the colour alone, whatever alpha
    // the back buffer holds.
    const auto at = [&](int x, int y) { return frame[std::size_t(y) * w + std::size_t(x)] | 0xFF000000u; };

    const std::uint32_t fill = cell_colour(1, 1);
    // The balloon's inside, away from the texts (the right half of the rect).
    EXPECT_EQ(at(420, 150), fill);
    // The margins: 8 pixels beyond the rect's sides, 6 beyond top and bottom.
    EXPECT_NE(at(195, 130), 0xFF000000u);
    EXPECT_NE(at(200, 97), 0xFF000000u);
    // With margins of 8 and 6 the balloon spans x 192 to 508 and y 94 to 166. The points at x 150
    // and at y 200 lie outside that.
    EXPECT_EQ(at(150, 130), 0xFF000000u);
    EXPECT_EQ(at(420, 200), 0xFF000000u);

    // The label's text: cell (0, 0) left-aligned at (194, 114), its body
    // above the anchor. Some pixel there is neither fill nor black.
    const auto written = [&](int left, int top, int right, int bottom) {
        // Counts pixels that differ from the fill, with the right and bottom bounds excluded. Bare
        // background would count as well, so the windows must stay inside the balloon.
        int changed = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (at(x, y) != fill) ++changed;
        return changed;
    };
    // A threshold instead of an exact count, because the number of covered pixels depends on how
    // the font is drawn.
    EXPECT_GT(written(194, 98, 230, 116), 10) << "the label";
    // The number, right-aligned at x 359.
    EXPECT_GT(written(310, 98, 360, 116), 10) << "the number";
    EXPECT_EQ(written(370, 98, 480, 116), 0) << "right of the number";
    (void)device().end_scene();
}

// A framed panel's cells are replayed by its menu: they stand at the rect's
// corner plus their cell, as in a balloon panel.
TEST_F(PanelTest, FramedPanelsMenuDrawsItsTextsAtTheRectsCorner) {
    auto v = viewer(false, {600, 300, 900, 400});
    v->show();
    // The viewer hands its frame out as const, but the callback below takes the menu as mutable,
    // so the const is cast away first.
    auto frame = std::const_pointer_cast<widget::Menu::frame_box_t>(
        std::static_pointer_cast<const widget::Menu::frame_box_t>(v->frame()));
    ASSERT_NE(frame, nullptr);

    begin_text_scene(0xFF000000u);
    core::draw_2d_container(core->draws());
    ASSERT_TRUE(frame->has_draw_job());
    // Drawing the container leaves the frame with a draw job but does not run the menu's callback,
    // so the test calls it by hand to have the cells replayed before the pixels are read.
    frame->menu().callbacks.after_draw(frame->menu(), false);
    std::uint32_t w = 0;
    const auto pixels = back_buffer(w);
    const auto lit = [&](int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if ((pixels[std::size_t(y) * w + std::size_t(x)] & 0xFFFFFFu) != 0) ++n;
        return n;
    };
    // The label at (594, 314), the number ending at 759; nothing near the
    // screen's corner, where cells without the rect's offset would stand.
    EXPECT_GT(lit(594, 298, 630, 316), 10);
    EXPECT_GT(lit(710, 298, 760, 316), 10);
    // Without the rect's offset the cells would reach from x -6 to 159 at a y of 14, which this
    // window covers.
    EXPECT_EQ(lit(0, 0, 200, 40), 0);
    (void)device().end_scene();
}

}  // namespace
