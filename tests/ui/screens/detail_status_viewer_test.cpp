// The detail and replace status viewers over a small world of their own: a
// scene core with its draw container, a bridge whose one unit a test
// describes, battle texts and records of the test's own.
#include "ui/screens/detail_status_viewer.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "olib/pre_shared.h"
#include "ui/page_texts.h"
#include "ui/screens/replace_status_viewer.h"
#include "ui/status_fixture.h"
#include "ui/widget/font_text.h"

namespace {

using namespace orvik;
namespace Active = Info::Active;
using UI::page_colour::dim;
using UI::page_colour::fall;
using UI::page_colour::rise;
using UI::page_colour::value;
using UI::page_colour::warning;

constexpr gameid::SKILL_ID fire = 0x20000001, star = 0x20000003;
// SetUp writes a record for each race: human with flags 0x03, foe with none, beast and weak_race
// with 0x0C. A test picks the kind of page by setting unit->race to one of them.
constexpr gameid::RACE_ID foe = 3, beast = 0x20000101, human = 1, weak_race = 0x20000102;
// The bridge ignores which unit it is asked about, so the key only has to be nonzero: publish()
// leaves out a character of 0, and a cleared viewer reports 0.
constexpr gameid::UNIT_ID unit_key = 7;
constexpr gameid::ITEM_ID sword = 0x11000001;

// One unit, as a test describes it.
class unit_bridge_t final : public ui_test::test_bridge_t {
public:
    // The overrides answer from the plain fields below at the moment of the call, so a test
    // changes a field and then has the viewer build its page again to see the effect.
    explicit unit_bridge_t(const std::shared_ptr<unit_bridge_t>& self) : test_bridge_t(self) {}

    gameid::RACE_ID race = foe;
    UI::status_values_t status{40, 20, 10, 10};
    UI::gauge_pair_t gauges{40, 20};
    // Not owned: the test keeps the level state alive for as long as pages are built from it.
    Data::level_state_t* progress = nullptr;
    // Answers unit_skills, while the list below answers unit_all_skills. A skill put only in the
    // second one shows which of the two a page has read.
    std::vector<Data::mastered_active_t> usable;
    std::vector<Data::skill_entry_t> all;
    UI::equip_preview_t preview;
    // Holds pointers to the passive records, and the ranges in preview are taken from this map, so
    // a test fills it before it takes them.
    Data::efficacy_map_t affinities;
    std::int32_t pages = 0;  // unit_name asks, one a page
    std::int32_t capacity = 0;
    std::shared_ptr<Data::valet_t> valet;

    gameid::RACE_ID unit_race(UNIT_ID) override { return race; }
    orvik::shared_wstring_t unit_name(UNIT_ID) override {
        // A page that is kept does not ask for the name again, so an unchanged count proves that
        // nothing was rebuilt.
        ++pages;
        return orvik::shared_wstring_t(u"Ann");
    }
    Data::level_state_t* unit_progress(UNIT_ID) override { return progress; }
    UI::gauge_pair_t unit_gauges(UNIT_ID) override { return gauges; }
    UI::status_values_t unit_status(UNIT_ID) override { return status; }
    std::vector<Data::mastered_active_t> unit_skills(UNIT_ID, bool) override { return usable; }
    std::vector<Data::skill_entry_t> unit_all_skills(UNIT_ID) override { return all; }
    std::int32_t equip_flags(UNIT_ID) override { return 1; }
    std::int32_t unit_skill_capacity(UNIT_ID) override { return capacity; }
    Data::valet_t* unit_valet(UNIT_ID) override { return valet.get(); }
    orvik::shared_wstring_t valet_master_name(UNIT_ID) override { return orvik::shared_wstring_t(u"Kay"); }
    std::int32_t valet_parameter_total(UNIT_ID) override { return 120; }
    Data::passive_range_t unit_passives_of(UNIT_ID, Info::Passive::EFFICACY_ID efficacy) override {
        return affinities.equal_range(efficacy);
    }
    // Slot -1 and item 0 are what publish() treats as absent, so without both a slot and an item
    // no equipment change is accepted.
    bool can_equip(UNIT_ID, std::int32_t slot, gameid::ITEM_ID item) override { return slot >= 0 && item != 0; }
    UI::equip_preview_t unit_equip_preview(UNIT_ID, std::int32_t, gameid::ITEM_ID) override { return preview; }
};

// A copy of one text node, so it can still be read after the viewer has cleared or rebuilt its
// page.
struct cell_t {
    std::u16string text;
    float x, y;
    std::uint32_t colour;
};

// Starts from a zeroed record and sets the multipliers to 1, since a zero multiplier would wipe
// out the values it is applied to.
Info::raceinf_t race(gameid::RACE_ID id, std::uint8_t flags) {
    auto r = battle_data_test::zero_record<Info::raceinf_t>();
    r.id = id;
    r.flags = flags;
    for (float& m : r.param_mul) m = 1.0f;
    return r;
}

Active::activeinf_t active(gameid::SKILL_ID id) {
    auto a = battle_data_test::zero_record<Active::activeinf_t>();
    a.id = id;
    return a;
}

// Keeps a world of texts, record tables and one unit around the viewers, and reads a page back
// from the scene nodes the viewer made. Tests compare text, pixel position and palette colour,
// never the viewer's own layout data.
class DetailViewerTest : public StatusFixture {
protected:
    void SetUp() override {
        StatusFixture::SetUp();
        texts = std::make_shared<ui_test::page_texts_t>();
        texts->add(0, 37, "Level");
        // Same group and id as "Level", told apart by the last argument; this is the short form
        // expected on a page with an experience line.
        texts->add(0, 37, "Lv", 1);
        texts->add(0, 39, "Next");
        texts->add(0, 21, "up");
        texts->add(0, 22, "dn");
        texts->add(0, 25, "-");
        // The candidate page passes its rise marker through this pattern, so "up" is looked for as
        // "[up]"; the replace page's "dn" is looked for bare.
        texts->add(0, 31, "[%s]");
        // Both ids give the same word, so finding no "Gear" cell rules out either heading.
        texts->add(0, 138, "Gear");
        texts->add(0, 139, "Gear");
        texts->add(0, 149, "Skills");
        texts->add(0, 158, "Worth");
        texts->add(0, 160, "Owner");
        texts->add(2, fire, "Fire");
        texts->add(2, star, "Star");
        texts->add(14, 0, "even");
        texts->add(14, 1, "good");
        UI::BattleTextService.install(texts);
        // After the fixture's program folder, which the records replace.
        records = std::make_unique<battle_data_test::record_fixture_t>();
        // Negative bases push the first two status values below their floors, which the candidate
        // test expects to show as 1 and 0.
        auto weak = race(weak_race, 0x0C);
        weak.param_base[0] = -10.0f;
        weak.param_base[1] = -5.0f;
        records->put("btRace", std::vector{race(human, 0x03), race(foe, 0), race(beast, 0x0C), weak});
        // The reload follows the put, so that the table takes up the test's rows in place of those
        // it held.
        records->reload(Info::race_table());
        records->put("btActive", std::vector{active(fire), active(star)});
        records->reload(Active::active_table());
        auto listed = battle_data_test::zero_record<Info::conditioninf_t>();
        listed.id = 1;
        listed.flags = 0x80;
        records->put("btCondition", std::vector{listed, listed});
        // Left empty on purpose for the table; the passives a test needs reach the viewer through
        // the bridge's affinities.
        records->put("btPassive", std::vector<Info::Passive::passiveinf_t>{});
        records->reload(Info::condition_table());
        records->reload(Info::Passive::passive_table());
        records->put_levels({0, 10, 20, 30, 40, 50, 60, 70, 80});

        unit = pre_shared::make_shared<unit_bridge_t>();
        // Only the scene core is given: the tests drive the viewers directly, with no screen
        // machine behind them.
        unit->attach(*core, nullptr, nullptr);
        // A view into the active table, so it has to be taken after that table's reload and would
        // not outlast another one.
        fire_rows = Active::find_activeinf(fire);
    }
    // Viewers go first, then the unit they ask, and the texts and records last, so that nothing is
    // torn down under a page still using it. The null check covers a SetUp that ended before the
    // unit was made.
    void release() override {
        viewers.clear();
        if (unit) unit->valet.reset();
        unit.reset();
        UI::BattleTextService.uninstall();
        records.reset();
    }

    // The viewer is shown before it is given a unit, and the fixture shares ownership, so it lives
    // until release() even if the test drops its pointer. A test that needs a viewer to die
    // earlier makes it directly or clears the list.
    template <typename V>
    std::shared_ptr<V> made() {
        auto v = pre_shared::make_shared<V>();
        v->show();
        viewers.push_back(v);
        return v;
    }
    // Looks at the root's direct children only and skips nodes that are not font texts or have no
    // text. A viewer without a root gives an empty list, just like a cleared page.
    std::vector<cell_t> cells(const UI::text_viewer_t& v) const {
        std::vector<cell_t> out;
        if (!v.root()) return out;
        v.root()->children().visit([&](draw::node_t& child) {
            if (auto* t = dynamic_cast<widget::font_text_t*>(&child); t && t->text())
                out.push_back({*t->text(), t->get_position().x, t->get_position().y, t->get_color()});
        });
        return out;
    }
    // The cell of the text, valid for the test.
    const cell_t* cell(const UI::text_viewer_t& v, std::u16string_view text) const {
        // Each call stores a new snapshot, and a std::list does not move its elements as it grows,
        // so pointers from earlier calls stay valid and show the page as it was then. The first
        // match in child order wins; null means no such text.
        const std::vector<cell_t>& now = snapshots_.emplace_back(cells(v));
        for (const cell_t& c : now)
            if (c.text == text) return &c;
        return nullptr;
    }
    // The text of the cell at (column, row), or "<none>".
    std::u16string text_at(const UI::text_viewer_t& v, float c, float r) const {
        // Exact float comparison works because column() and row() round to whole pixels: (9.5,
        // 2.15) is looked up at x = 9.5 * 20 - 6 = 184 and y = 65.6, rounded to 66.
        for (const cell_t& cell : cells(v))
            if (cell.x == column(c) && cell.y == row(r)) return cell.text;
        return u"<none>";
    }
    // The texts at the row's pixel, left to right as written.
    std::vector<std::u16string> texts_at_row(const UI::text_viewer_t& v, float r) const {
        std::vector<std::u16string> out;
        for (const cell_t& c : cells(v))
            if (c.y == row(r)) out.push_back(c.text);
        return out;
    }
    // A column is 20 pixels and a row 24, each with a fixed offset. Fractions are normal: row 0.5
    // lies at 26 and row 9.175 at 234.2, rounded to 234.
    static float column(float c) { return std::nearbyint(c * 20.0f - 6.0f); }
    static float row(float r) { return std::nearbyint(r * 24.0f + 14.0f); }
    // Taken from the viewer's own palette, so the checks name a palette entry and not a fixed
    // colour number.
    static std::uint32_t colour(const UI::text_viewer_t& v, std::size_t entry) { return v.palette()[entry]; }
    // A half-open range over just the first row found for the skill, which therefore has to exist.
    Data::mastered_active_t usable_fire() const { return {fire_rows.data(), fire_rows.data() + 1, 1.0, 1}; }

    std::unique_ptr<battle_data_test::record_fixture_t> records;
    std::shared_ptr<ui_test::page_texts_t> texts;
    std::shared_ptr<unit_bridge_t> unit;
    std::span<const Active::activeinf_t> fire_rows;
    std::vector<std::shared_ptr<void>> viewers;
    mutable std::list<std::vector<cell_t>> snapshots_;
};

TEST_F(DetailViewerTest, EachLeafPlacesThePanelOfTheTextScale) {
    // 15 lines less a trim of 1.3, at 24 pixels each, plus 21: 13.7 * 24 + 21 = 349.8.
    EXPECT_FLOAT_EQ(UI::status_panel_height(), 349.8f) << "531 x 349.8 at scale 1";
    struct case_t {
        std::shared_ptr<UI::text_viewer_t> viewer;
        float left, top;
    };
    const case_t cases[] = {
        {made<UI::detail_status_viewer_for_battle_from_user_menu_t>(), 374, 168},
        {made<UI::detail_status_viewer_for_battle_from_right_menu_t>(), 549, 168},
        {made<UI::detail_status_viewer_for_camp_from_status_t>(), 385, 168},
        {made<UI::detail_status_viewer_for_camp_from_items_t>(), 649, 168},
        {made<UI::detail_status_viewer_for_synthesize_t>(), 589, 168},
        {made<UI::detail_status_viewer_for_synthesized_t>(), 374, 290},
        {made<UI::replace_status_viewer_from_items_t>(), 649, 168},
        {made<UI::replace_status_viewer_from_status_t>(), 385, 168},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].viewer->origin().x, cases[i].left) << "case " << i;
        EXPECT_EQ(cases[i].viewer->origin().y, cases[i].top) << "case " << i;
    }
    EXPECT_FALSE(made<UI::detail_status_viewer_for_camp_from_items_t>()->allows_area_entry());
    // The fusion result viewer in the table above is still alive here and holds the suppression
    // token, yet this answer stays true: it depends on the leaf, not on the token.
    EXPECT_TRUE(made<UI::detail_status_viewer_for_camp_from_status_t>()->allows_area_entry());

    // The scale's shrink is clamped: 1.5 lines at scale 2 and above.
    DisplayScale = 2.0;
    // 13.5 lines of 24 pixels plus 21 make 345.
    EXPECT_FLOAT_EQ(UI::status_panel_height(), 345.0f);
    DisplayScale = 1.1;
    // The trim at this scale is 1.34 lines, between the two bounds: 13.66 * 24 + 21 = 348.84.
    EXPECT_FLOAT_EQ(UI::status_panel_height(), static_cast<float>((15.0f - 1.34f) * 24 + 21));
}

TEST_F(DetailViewerTest, ABattleEnemyShowsItsUsableSkillsOnlyAndNoEquipment) {
    unit->usable = {usable_fire()};
    // Star is known but not usable, so its presence on the page tells the full list from the
    // usable one.
    unit->all = {{fire}, {star}};
    Data::level_state_t progress;
    progress.level.value = 6;
    unit->progress = &progress;
    const auto v = made<UI::detail_status_viewer_for_battle_from_right_menu_t>();
    v->set_unit(unit_key);

    EXPECT_EQ(v->shown_unit(), unit_key);
    // The exact comparison also proves that the heading stands alone on its row.
    EXPECT_EQ(texts_at_row(*v, 4.0f), (std::vector<std::u16string>{u"Skills"}));
    ASSERT_TRUE(cell(*v, u"Fire"));
    EXPECT_EQ(cell(*v, u"Fire")->colour, colour(*v, value));
    EXPECT_FALSE(cell(*v, u"Star")) << "a skill it cannot use is left out";
    EXPECT_TRUE(cell(*v, u"Level") && !cell(*v, u"Next")) << "no experience line";
    EXPECT_EQ(cell(*v, u"6")->x, column(10.25f)) << "the battle's column";
    EXPECT_FALSE(cell(*v, u"Gear"));
    ASSERT_TRUE(v->helps()) << "the battle's page is browsable";
    EXPECT_TRUE(v->helps()->find(UI::HELP_ID{0x20000}));

    // A party unit lists every skill, its experience and its equipment.
    unit->race = human;
    // The key has not changed, only what the bridge answers for it; set_unit must build the page
    // again all the same.
    v->set_unit(unit_key);
    EXPECT_TRUE(cell(*v, u"Star"));
    EXPECT_TRUE(cell(*v, u"Next"));
    EXPECT_TRUE(cell(*v, u"Lv")) << "the short form beside the experience";
    ASSERT_TRUE(cell(*v, u"Gear"));
    EXPECT_EQ(cell(*v, u"Gear")->y, row(9.175f));
    EXPECT_EQ(cell(*v, u"Skills")->y, row(0.5f));
}

TEST_F(DetailViewerTest, AValetsBattlePageNamesItsMasterAndTheCampsDoesNot) {
    unit->race = beast;
    unit->valet = pre_shared::make_shared<Data::valet_t>(beast);
    {
        const auto v = made<UI::detail_status_viewer_for_battle_from_user_menu_t>();
        v->set_unit(unit_key);
        ASSERT_TRUE(cell(*v, u"Worth") && cell(*v, u"Owner"));
        // Row 0 is pixel 14 and row 0.5 is pixel 26, so the line moves up by 12 pixels to make
        // room for the owner.
        EXPECT_EQ(cell(*v, u"Worth")->y, row(0.0f)) << "half a row up for the owner";
        EXPECT_EQ(cell(*v, u"Kay")->x, column(25.5f));
        EXPECT_EQ(cell(*v, u"120")->y, row(0.0f));
        // Drops the fixture's share, so the battle page ends with this block and is gone before
        // the camp page is made.
        viewers.clear();
    }
    const auto v = made<UI::detail_status_viewer_for_camp_from_status_t>();
    v->set_unit(unit_key);
    ASSERT_TRUE(cell(*v, u"Worth"));
    EXPECT_EQ(cell(*v, u"Worth")->y, row(0.5f));
    EXPECT_FALSE(cell(*v, u"Kay"));
}

TEST_F(DetailViewerTest, BattleGaugesWarnAtAFifthButNeverByDividingByZero) {
    struct case_t {
        UI::status_values_t status;
        UI::gauge_pair_t gauges;
        std::u16string shown;  // the first gauge's text
        std::size_t entry;
    };
    // The bound is inclusive: 8 of 40 is exactly a fifth and warns, 9 of 40 is 0.225 and does not.
    // A gauge of 0.5 is shown as 0. With a status of 0 there is no fraction to take, and the
    // normal colour is kept.
    const case_t cases[] = {
        {{40, 20, 10, 10}, {0.5f, 20}, u"0", warning},  // a valet's gauge of 0.5 of 40
        {{40, 20, 10, 10}, {8, 20}, u"8", warning},
        {{40, 20, 10, 10}, {9, 20}, u"9", value},
        {{0, 0, 10, 10}, {0, 0}, u"0", value},  // a status of 0: not low
    };
    unit->race = beast;
    const auto v = made<UI::detail_status_viewer_for_battle_from_user_menu_t>();
    for (const case_t& c : cases) {
        unit->status = c.status;
        unit->gauges = c.gauges;
        v->set_unit(unit_key);
        // The first slash in child order belongs to the first gauge. Its current value is the text
        // on the same pixel row to the left of the slash; the column bound leaves out the label.
        const cell_t* slash = cell(*v, u"/");
        ASSERT_TRUE(slash) << c.gauges.first;
        bool found = false;
        for (const cell_t& g : cells(*v))
            if (g.y == slash->y && g.x < slash->x && g.x > column(5.0f)) {
                EXPECT_EQ(g.text, c.shown);
                EXPECT_EQ(g.colour, colour(*v, c.entry)) << c.gauges.first << " of " << c.status[0];
                found = true;
            }
        // Without this the test would pass when no cell matched the position filter.
        EXPECT_TRUE(found) << c.gauges.first;
    }
}

TEST_F(DetailViewerTest, ANegativeSkillCapacityPadsNoRows) {
    // The same single skill in both lists, so each page has one skill row whichever list it reads.
    unit->usable = {usable_fire()};
    unit->all = {{fire}};
    // Each page in turn on the status stack: its count of padding rows.
    const auto pads = [this](UI::text_viewer_t& page) {
        // Other parts of a page may show "-" too; only those at the skill column and above row 10
        // count as padding.
        std::size_t n = 0;
        for (const cell_t& c : cells(page))
            if (c.text == u"-" && c.x == column(17.5f) && c.y < row(10.0f)) ++n;
        return n;
    };
    // Each entry makes its viewer directly, not through made(), so it is destroyed on return and
    // the pages never overlap on the status stack.
    const std::vector<std::function<std::size_t()>> pages{
        [&] {
            const auto v = pre_shared::make_shared<UI::detail_status_viewer_for_camp_from_status_t>();
            v->show();
            v->set_unit(unit_key);
            return pads(*v);
        },
        [&] {
            const auto v = pre_shared::make_shared<UI::detail_status_viewer_for_battle_from_user_menu_t>();
            v->show();
            v->set_unit(unit_key);
            return pads(*v);
        },
        [&] {
            const auto v = pre_shared::make_shared<UI::replace_status_viewer_from_status_t>();
            v->show();
            // The replace viewer has its unit set as a field and is then refreshed by hand; no
            // record is published here.
            v->unit = unit_key;
            v->refresh();
            return pads(*v);
        },
    };
    // A capacity of 3 with one skill leaves 2 padding rows. With -1 the difference is negative and
    // must give none, not wrap around to a huge count.
    for (const std::int32_t capacity : {-1, 3}) {
        unit->capacity = capacity;
        for (std::size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i](), capacity < 0 ? 0u : 2u) << "page " << i << ", capacity " << capacity;
    }
}

TEST_F(DetailViewerTest, UnderTheSuppressionTokenCampPagesHaveNoAreas) {
    const auto v = made<UI::detail_status_viewer_for_camp_from_status_t>();
    {
        const auto held = UI::suppress_status_areas();
        v->set_unit(unit_key);
        EXPECT_EQ(v->shown_unit(), unit_key);
        EXPECT_TRUE(cell(*v, u"Ann")) << "the values are shown";
        EXPECT_FALSE(v->helps()) << "no help cursor areas";
        // The battle ignores the token; while it lives it covers the camp's.
        const auto battle = pre_shared::make_shared<UI::detail_status_viewer_for_battle_from_user_menu_t>();
        battle->show();
        battle->set_unit(unit_key);
        EXPECT_TRUE(battle->helps());
    }
    // The token went with the block above, and the same viewer built again now has its areas.
    v->set_unit(unit_key);
    EXPECT_TRUE(v->helps());

    // A fusion result viewer holds the token while it lives.
    auto result = pre_shared::make_shared<UI::detail_status_viewer_for_synthesized_t>();
    EXPECT_FALSE(UI::status_area_suppression().expired());
    // This was the only owner, so the viewer is destroyed here and its token with it.
    result.reset();
    EXPECT_TRUE(UI::status_area_suppression().expired());
}

TEST_F(DetailViewerTest, ACandidatePageRaisesItsStatusAndAppendsANewHighlightedSkill) {
    // Written for the first stage's type; a second stage candidate is accepted as one too, so both
    // get the same contents.
    const auto fill = [](Data::synthesize_candidate1_t& c) {
        c.unit_key = 0x35000001;
        c.race = weak_race;
        c.name = shared_wstring_t(u"Newt");
        c.progress.level.value = 1;
        c.skills = {{Data::skill_entry_t{fire}, 1}};
    };
    auto candidate = std::make_shared<Data::synthesize_candidate1_t>();
    fill(*candidate);
    const auto v = made<UI::detail_status_viewer_for_synthesize_t>();

    // The highlighted skill is one the candidate already has, so this call shows the raised status
    // alone.
    v->on_candidate1(candidate, fire);
    EXPECT_EQ(v->shown_unit(), candidate->unit_key);
    EXPECT_EQ(text_at(*v, 9.5f, 2.15f), u"1") << "a first value below 1 shows 1";
    EXPECT_EQ(text_at(*v, 9.5f, 3.15f), u"0") << "a negative second value shows 0";
    EXPECT_EQ(text_at(*v, 10.0f, 2.15f), u"[up]") << "the rise marker";
    EXPECT_FALSE(cell(*v, u"Star")) << "a skill it has: the list unchanged";
    EXPECT_EQ(cell(*v, u"Skills")->y, row(4.0f)) << "a valet-like race";
    EXPECT_FALSE(v->helps());

    // Star is not among the candidate's skills, so it is added as a row of its own in the rise
    // colour.
    v->on_candidate1(candidate, star);
    ASSERT_TRUE(cell(*v, u"Star"));
    EXPECT_EQ(cell(*v, u"Star")->y, row(6.0f)) << "the last row";
    EXPECT_EQ(cell(*v, u"Star")->colour, colour(*v, rise));

    // The second stage is browsable; an empty one only clears.
    auto second = std::make_shared<Data::synthesize_candidate2_t>();
    fill(*second);
    v->on_candidate2(second);
    EXPECT_TRUE(v->helps());
    EXPECT_FALSE(cell(*v, u"Star"));
    // A null candidate is valid input: the unit goes back to 0 and no text is left.
    v->on_candidate2(nullptr);
    EXPECT_EQ(v->shown_unit(), 0);
    EXPECT_TRUE(cells(*v).empty());
}

class ReplaceViewerTest : public DetailViewerTest {
protected:
    // Builds a record that carries only the arguments given; the defaults 0, -1 and 0 mean that
    // the field is left out. The viewer reacts within the publish call, so the tests check it
    // straight afterwards without stepping anything.
    void publish(std::int32_t kind, gameid::UNIT_ID character = 0, std::int32_t slot = -1, gameid::ITEM_ID item = 0) {
        UI::hot_inf_t record(static_cast<UI::HOT_KIND>(kind));
        if (character != 0) record.fields[UI::hot_char] = UI::CHAR_ID{static_cast<std::int32_t>(character)};
        if (slot != -1) record.set_item_index(UI::ITEM_INDEX{slot});
        if (item != 0) record.fields[UI::hot_item] = item;
        unit->observables()->publish(record);
    }
};

TEST_F(ReplaceViewerTest, AnItemThatFitsShowsTheValuesItWouldGiveThenKind15TheCurrentOnes) {
    auto raise = battle_data_test::zero_record<Info::Passive::passiveinf_t>();
    raise.value = 1.0;
    raise.a = 1;
    unit->affinities.emplace(Info::Passive::EFFICACY_ID::condition_affinity_add, &raise);
    // The bridge's own status stays at 40, so a shown 50 can only come from the preview. Only this
    // first value differs between before and after, so a "dn" marker can have no other cause.
    unit->preview.before.status = {50, 20, 10, 10};
    unit->preview.after.status = {40, 20, 10, 10};
    unit->preview.before.movement_value = unit->preview.after.movement_value = 100;
    unit->preview.before.passives_45 = unit->preview.after.passives_45 =
        unit->affinities.equal_range(Info::Passive::EFFICACY_ID::condition_affinity_add);
    unit->preview.before.passives_65 = unit->preview.after.passives_65 =
        unit->affinities.equal_range(Info::Passive::EFFICACY_ID::condition_affinity);
    const auto v = made<UI::replace_status_viewer_from_items_t>();
    EXPECT_TRUE(cells(*v).empty()) << "empty until a highlighted entry arrives";

    publish(3, unit_key);
    EXPECT_FALSE(v->pending);
    EXPECT_EQ(text_at(*v, 9.5f, 2.15f), u"40");
    // No character in this record: the unit remembered from the previous one is used with the new
    // slot and item.
    publish(8, 0, 1, sword);
    EXPECT_EQ(v->slot, 1);
    EXPECT_EQ(text_at(*v, 9.5f, 2.15f), u"50");
    EXPECT_EQ(text_at(*v, 12.6f, 2.15f), u"40");
    ASSERT_TRUE(cell(*v, u"dn"));
    EXPECT_EQ(cell(*v, u"dn")->colour, colour(*v, fall)) << "the fall style";
    EXPECT_FALSE(cell(*v, u"Gear")) << "no equipment list";

    // Nothing new: the built page stays.
    const std::int32_t pages = unit->pages;
    // Kind 7 carries no fields here, and the next record repeats the unit, slot and item already
    // shown, so neither may rebuild the page.
    publish(7);
    publish(8, unit_key, 1, sword);
    EXPECT_EQ(unit->pages, pages);

    // Forgets the slot and item but not the unit, and builds exactly one page, which shows the
    // bridge's current 40 in place of the preview's 50.
    publish(15);
    EXPECT_EQ(unit->pages, pages + 1);
    EXPECT_EQ(v->unit, unit_key) << "the unit is kept";
    EXPECT_EQ(v->slot, -1);
    EXPECT_EQ(v->item, 0u);
    EXPECT_FALSE(cell(*v, u"dn")) << "the current values only";
    EXPECT_EQ(text_at(*v, 9.5f, 2.15f), u"40");
    // Counted so that the colour check cannot pass on a page without affinity texts.
    std::size_t affinities = 0;
    for (const cell_t& c : cells(*v))
        if (c.text == u"good" || c.text == u"even") {
            EXPECT_EQ(c.colour, colour(*v, dim)) << "every affinity in the equal colour";
            ++affinities;
        }
    EXPECT_EQ(affinities, 2u);
}

TEST_F(ReplaceViewerTest, ARefreshWithoutAUnitIsPendingUntilTheNextRecord) {
    const auto v = made<UI::replace_status_viewer_from_status_t>();
    // The slot and item are taken in, but no unit is known yet, so the page stays empty and the
    // refresh is put off.
    publish(8, 0, 2, sword);
    EXPECT_TRUE(v->pending);
    EXPECT_TRUE(cells(*v).empty());
    v->unit = unit_key;  // told by the screen
    // The same empty record builds nothing when no refresh is pending, as the test above shows;
    // here the pending flag alone makes the page appear.
    publish(7);
    EXPECT_FALSE(v->pending) << "a pending refresh goes on a record carrying nothing new";
    EXPECT_TRUE(cell(*v, u"Ann"));
}

}  // namespace
