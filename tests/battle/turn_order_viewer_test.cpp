// The turn-order viewer's column: which entries it keeps, where each goes,
// and how a posted order is taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/hud/turn_order_viewer.h"
#include "olib/pre_shared.h"
#include "olib/unbuilt.h"

namespace {

namespace TOV = orvik::UI::TURN_ORDER_VIEWER;
using viewer_t = TOV::turn_order_viewer_t;
using record_t = TOV::turn_order_record_t;

record_t unit(std::int32_t key, std::int32_t sequence = 0) { return {key, 1, 0, 0, sequence, record_t::unit}; }
record_t round_marker(std::int32_t round) { return {round, 0, 0, 0, 0, record_t::round}; }

const viewer_t::unit_t* as_unit(const std::unique_ptr<viewer_t::object_t>& entry) {
    return dynamic_cast<const viewer_t::unit_t*>(entry.get());
}

class TurnOrderViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvik::unbuilt::forget_reports();
        TOV::pending_turn_order().reset();
        viewer = orvik::pre_shared::make_shared<viewer_t>();
    }
    void TearDown() override { TOV::pending_turn_order().reset(); }

    void step(double elapsed, bool running = true) {
        orvik::inputter::state_t s;
        s.running = running;
        s.elapsed = elapsed;
        viewer->advance(s);
    }
    // The keys of the shown entries: unit keys, round numbers negated.
    std::vector<std::int32_t> shown() const {
        std::vector<std::int32_t> keys;
        for (const auto& entry : viewer->shown_entries()) {
            if (const auto* u = as_unit(entry))
                keys.push_back(u->unit_key);
            else
                keys.push_back(-dynamic_cast<const viewer_t::round_t&>(*entry).round_number);
        }
        return keys;
    }

    std::shared_ptr<viewer_t> viewer;
};

TEST_F(TurnOrderViewerTest, RowsLieOnTheColumnsSinglePrecisionGrid) {
    const std::pair<std::int32_t, double> rows[] = {{0, 111.0},      {30, 159.0},      {270, 543.0},
                                                    {12, 130.1875},  {42, 178.1875},   {282, 562.1875},
                                                    {300, 591.0}};
    for (const auto& [n, y] : rows) EXPECT_EQ(viewer_t::row_y(n), y) << n;
}

// Only a running step takes the order; of two posts only the second shows.
TEST_F(TurnOrderViewerTest, TheLatestPostIsTakenAtTheNextRunningStep) {
    TOV::post_turn_order({{unit(1), unit(2)}, false});
    TOV::post_turn_order({{unit(3), round_marker(2), unit(4)}, false});
    step(0.1, false);
    EXPECT_TRUE(viewer->shown_entries().empty());
    EXPECT_TRUE(TOV::pending_turn_order().has_value());

    step(0.0);
    EXPECT_FALSE(TOV::pending_turn_order().has_value());
    EXPECT_EQ(viewer->acting_entry(), nullptr);
    EXPECT_EQ(shown(), (std::vector<std::int32_t>{3, -2, 4}));
    std::vector<double> ys;
    for (const auto& entry : viewer->shown_entries()) {
        ys.push_back(entry->position.y);
        EXPECT_EQ(entry->start.y, entry->position.y + viewer_t::rise_distance) << "new entries rise from below";
    }
    EXPECT_EQ(ys, (std::vector<double>{111.0, 159.0, viewer_t::row_y(42)}));
}

// Markers before the first unit are not shown; a record of another kind
// takes no row; at most ten unit rows fit below the acting unit.
TEST_F(TurnOrderViewerTest, TheColumnSkipsLeadingMarkersOtherKindsAndWhatDoesNotFit) {
    std::vector<record_t> records{round_marker(1), unit(100, 9)};
    record_t odd = unit(555);
    odd.kind = 7;
    records.push_back(odd);
    for (std::int32_t key = 1; key <= 14; ++key) records.push_back(unit(key));
    viewer->apply_turn_order(records, true);

    const auto* acting = as_unit(viewer->acting_entry());
    ASSERT_NE(acting, nullptr);
    EXPECT_EQ(acting->unit_key, 100);
    EXPECT_EQ(acting->sequence, 9);
    EXPECT_TRUE(acting->pulsing);
    EXPECT_FLOAT_EQ(acting->scale, viewer_t::made_scale * 1.5f);
    EXPECT_EQ(acting->position, viewer_t::acting_slot);
    EXPECT_EQ(shown(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(viewer->shown_entries().back()->position.y, 543.0);

    viewer->apply_turn_order({round_marker(3)}, true);
    EXPECT_EQ(viewer->acting_entry(), nullptr) << "no unit to act: an empty column";
    EXPECT_TRUE(viewer->shown_entries().empty());
    EXPECT_EQ(viewer->leaving_entries().size(), 11u);
}

// The same turn posted again keeps the acting entry; a new turn of a listed
// unit promotes its list entry and sends the old acting entry away, which
// is gone half a second later.
TEST_F(TurnOrderViewerTest, EntriesFollowTheirUnitsFromOrderToOrder) {
    viewer->apply_turn_order({unit(1, 5), unit(2), round_marker(2), unit(1)}, true);
    const viewer_t::object_t* acting = viewer->acting_entry().get();
    const viewer_t::object_t* listed_one = viewer->shown_entries().back().get();

    viewer->apply_turn_order({unit(1, 5), unit(2), round_marker(2), unit(1)}, true);
    EXPECT_EQ(viewer->acting_entry().get(), acting) << "the same turn again";
    EXPECT_TRUE(viewer->leaving_entries().empty());

    viewer->apply_turn_order({unit(1, 6), unit(2), round_marker(2)}, true);
    EXPECT_EQ(viewer->acting_entry().get(), listed_one) << "the list entry moves up";
    EXPECT_EQ(as_unit(viewer->acting_entry())->sequence, 6);
    EXPECT_EQ(viewer->acting_entry()->position, viewer_t::acting_slot);
    EXPECT_EQ(shown(), (std::vector<std::int32_t>{2, -2}));
    ASSERT_EQ(viewer->leaving_entries().size(), 1u);
    const auto& leaving = viewer->leaving_entries().front();
    EXPECT_EQ(leaving.get(), acting);
    EXPECT_EQ(leaving->position.x, viewer_t::leave_x);
    EXPECT_EQ(leaving->alpha, 0.0);

    step(0.3);
    EXPECT_EQ(viewer->leaving_entries().size(), 1u);
    step(0.3);
    EXPECT_TRUE(viewer->leaving_entries().empty());
    EXPECT_EQ(shown(), (std::vector<std::int32_t>{2, -2})) << "listed entries have no time limit";
}

}  // namespace
