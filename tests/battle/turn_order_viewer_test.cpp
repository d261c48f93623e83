// The turn-order viewer's column: which entries it keeps, where each goes,
// how a posted order is taken, and how its entries are drawn.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/hud/turn_order_viewer.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "files/binvalue_json.h"
#include "olib/pre_shared.h"
#include "olib/unbuilt.h"
#include "platform/image.h"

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
        ys.push_back(entry->position.to.second);
        EXPECT_EQ(entry->position.from.second, entry->position.to.second + viewer_t::rise_distance)
            << "new entries rise from below";
        EXPECT_EQ(entry->alpha.current, 0.0);
        EXPECT_EQ(entry->alpha.to, 1.0);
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
    EXPECT_EQ(acting->pulse_time, 1.0);
    // Grown in single precision: 1.9999999, not 2.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(acting->scale.to), 0x3FFFFFFFu);
    EXPECT_EQ(acting->position.to, (orvik::UI::float_pair_t{10.0f, 54.0f}));
    EXPECT_EQ(shown(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(viewer->shown_entries().back()->position.to.second, 543.0f);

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
    EXPECT_EQ(viewer->acting_entry()->position.to, (orvik::UI::float_pair_t{10.0f, 54.0f}));
    EXPECT_EQ(shown(), (std::vector<std::int32_t>{2, -2}));
    ASSERT_EQ(viewer->leaving_entries().size(), 1u);
    const auto& leaving = viewer->leaving_entries().front();
    EXPECT_EQ(leaving.get(), acting);
    EXPECT_EQ(leaving->position.to.first, viewer_t::leave_x);
    EXPECT_EQ(leaving->alpha.to, 0.0);

    step(0.3);
    EXPECT_EQ(viewer->leaving_entries().size(), 1u);
    step(0.3);
    EXPECT_TRUE(viewer->leaving_entries().empty());
    EXPECT_EQ(shown(), (std::vector<std::int32_t>{2, -2})) << "listed entries have no time limit";
}

// --- drawing -------------------------------------------------------------------

struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
};

// Faces as picture files of the test's own, the texts the round marker reads.
class TurnOrderDrawingTest : public TurnOrderViewerTest {
protected:
    void SetUp() override {
        TurnOrderViewerTest::SetUp();
        records.reload(texts);
        records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                        R"({"0": {"244": "Round %d"}})")));
    }
    void put_face(std::int32_t face, std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(platform::image::encode_png(platform::image::picture_t::make(w, h, platform::gpu::fmt::a8r8g8b8),
                                                png));
        records.folder.write_bytes(face_file(face), png);
    }
    static std::string face_file(std::int32_t face) {
        char name[64];
        std::snprintf(name, sizeof name, "bmp/battle/face/ch%03d.png", face);
        return name;
    }
    static record_t face_unit(std::int32_t key, std::int32_t face, std::int32_t side = 0, std::int32_t mark = 0) {
        return {key, face, side, mark, 0, record_t::unit};
    }

    battle_data_test::record_fixture_t records;
    bt_text_table_t texts;
};

// The face is scaled to the column's 23-pixel rows and pivoted at its left
// edge's middle; a picture that cannot be read (missing, or a bad header)
// gives an empty face at scale 1 inside the same boxes.
TEST_F(TurnOrderDrawingTest, FacesAreSizedFromTheirPictureHeaders) {
    put_face(46, 40, 46);
    put_face(23, 30, 23);
    records.folder.write_bytes(face_file(7), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    struct case_t {
        std::int32_t face;
        float scale, pivot_x, pivot_y, width, height;
    };
    const case_t cases[] = {
        {46, 0.5f, 11.5f, -23.0f, 40.0f, 46.0f},
        {23, 1.0f, 0.0f, -11.5f, 30.0f, 23.0f},
        {8, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // no file
        {7, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // not a picture
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.face);
        const viewer_t::unit_t entry(face_unit(1, c.face), {10.0, 111.0}, false);
        EXPECT_EQ(entry.face_scale, c.scale);
        EXPECT_EQ(entry.face_image->scale.x, c.scale);
        EXPECT_EQ(entry.face_picture.anchor_x, c.pivot_x);
        EXPECT_EQ(entry.face_picture.anchor_y, c.pivot_y);
        EXPECT_EQ(entry.face_picture.right, c.width);
        EXPECT_EQ(entry.face_picture.bottom, c.height);
        EXPECT_EQ(entry.frame_line->rect, (orvik::widget::rect_t{0.0f, -14.25f, 64.0f, 13.75f}));
        EXPECT_EQ(entry.fill_box->rect, (orvik::widget::rect_t{0.0f, -14.25f, 64.0f, 13.75f}));
        ASSERT_EQ(entry.group->children().size(), 3u);
    }
}

TEST_F(TurnOrderDrawingTest, FramesTakeTheirSidesColourAndTheFillIsFaint) {
    const std::pair<std::int32_t, std::uint32_t> sides[] = {{0, 0xC08080FFu}, {1, 0xC0FF8080u}, {5, 0xC0C0C0C0u}};
    for (const auto& [side, colour] : sides) {
        const viewer_t::unit_t entry(face_unit(1, 8, side), {10.0, 111.0}, false);
        EXPECT_EQ(entry.frame_line->color, colour) << side;
        EXPECT_EQ(entry.fill_box->color, (colour & 0x00FFFFFFu) | 0x20000000u) << side;
        EXPECT_EQ(entry.face_image->outline(), nullptr);
    }
}

// Faded in after half a second, a promoted and marked face pulses its frame
// and blinks its outline by |cos(time × alpha)|.
TEST_F(TurnOrderDrawingTest, TheActingFramePulsesAndAMarkedFaceBlinks) {
    record_t r = face_unit(1, 8, 0, 2);
    r.sequence = 4;
    viewer_t::unit_t entry(r, {10.0, 54.0}, true);
    ASSERT_NE(entry.face_image->outline(), nullptr);
    EXPECT_EQ(entry.face_image->outline()->size, 3.0f);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(entry.advance(0.1));
    EXPECT_EQ(entry.alpha.current, 1.0);
    EXPECT_DOUBLE_EQ(entry.pulse_time, 1.5);
    // f = |cos 1.5| = 0.0707: 0x80 + 127 × f = 136 (0x88); 0xFF stays.
    EXPECT_EQ(entry.frame_line->color, 0xC08888FFu);
    // round(255 × 0.0707) = 18.
    EXPECT_EQ(entry.face_image->outline()->color, 0x12FF0000u);
    EXPECT_EQ(entry.group->opacity(), 1.0);
}

std::u16string label_text(const orvik::widget::font_text_t& label) {
    return label.text() ? *label.text() : std::u16string();
}

// A round marker's label reads text 244 with the round number, through the
// checked formatter: a pattern that does not fit one integer shows nothing.
TEST_F(TurnOrderDrawingTest, RoundMarkersShowTheirRoundAndFollowTheirEntry) {
    viewer_t::round_t marker(3, {10.0, 130.1875});
    EXPECT_EQ(label_text(*marker.label), u"Round 3");
    EXPECT_EQ(marker.label->priority(), viewer_t::entry_order);
    EXPECT_EQ(marker.label->align_x, -1);
    EXPECT_EQ(marker.label->align_y, 2);
    EXPECT_EQ(marker.label->edge_kind, 2);
    EXPECT_EQ(marker.label->position.y, 130.1875f + 720.0f);
    marker.position.set({10.0f, 130.1875f}, 0.5, 17);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(marker.advance(0.1));
    // Easing 17 ends 1/256 of the way short: the label stays with its entry.
    EXPECT_NEAR(marker.label->position.y, marker.position.current.second, 1e-3);
    EXPECT_NEAR(marker.label->position.y, 130.1875f + 720.0f / 256.0f, 1e-3);
    EXPECT_EQ(marker.label->alpha, 1.0);

    records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                    R"({"0": {"244": "Round %s"}})")));
    records.reload(texts);
    const viewer_t::round_t refused(4, {10.0, 130.1875});
    EXPECT_EQ(label_text(*refused.label), u"");
}

}  // namespace
