// The fusion chain over a small world: three valet races of which two fuse
// into the third, a race without a pair, a race that cannot be a material,
// their mastery skills and the chain's texts; then the cut-in that plays
// the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "battle_data/record_fixture.h"
#include "camp/camp_roots.h"
#include "camp/fusion_cut_in.h"
#include "camp/fusion_states.h"
#include "camp/camp_screen_fixture.h"
#include "camp/shop_fixture.h"
#include "camp/stock_items.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/synthesize_candidates.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "script/script_fixture.h"
#include "script/script_host.h"

namespace {

using namespace shop_test;
namespace pre_shared = orvik::pre_shared;

// The names of races and skills go into one text table under the decimal id, so an id used for
// both would leave a single name for the two. The values here are all distinct.
constexpr gameid::RACE_ID race_a = 0x20000101;  // fuses with b into c
constexpr gameid::RACE_ID race_b = 0x20000102;
constexpr gameid::RACE_ID race_c = 0x20000103;
constexpr gameid::RACE_ID race_lone = 0x20000104;  // no pair
constexpr gameid::RACE_ID race_kept = 0x20000105;  // never a material
constexpr gameid::SKILL_ID skill_a = 0x01000001;    // a's; c masters it too
constexpr gameid::SKILL_ID skill_b = 0x01000002;    // b's; c lacks it
constexpr gameid::SKILL_ID skill_c = 0x01000003;

// Fills the record's skill slots from the front in the order given and leaves the rest as the zero
// record has them, so an empty list makes a race that masters nothing. The list has to fit the
// record's array, because the loop goes by the list's length alone.
Info::Master::masterinf_t mastery(gameid::RACE_ID race, std::vector<gameid::SKILL_ID> skills) {
    auto m = battle_data_test::zero_record<Info::Master::masterinf_t>();
    m.id = race;
    for (std::size_t i = 0; i < skills.size(); ++i) m.skills[i] = {skills[i], 0, 100, 100};
    return m;
}

// Builds the world anew for each test and walks the fusion's screens by deciding on their rows as
// a player would. The helpers return null when a screen does not come up, so a test asserts on the
// result before it goes on. Closing the screens and emptying the units afterwards is inherited
// from the camp fixture.
class FusionTest : public CampUnitsTest {
public:
    void SetUp() override {
        // This has to come first: it assigns the whole of text group "0", which would wipe the
        // entries added below, and it creates the script host that the chunk at the end runs in.
        ShopTest::SetUp();
        // A text with three parts is a label, an empty middle and a help line. The help here takes
        // two strings for each valet, and one of the two may be empty: an unnamed Imp and Wisp
        // give "Imp into Wisp".
        texts["0"]["114"] = nlohmann::json::array({"Name", "", "%s%s into %s%s"});
        texts["0"]["120"] = {"Inherit none", "", "Keep no skill"};
        texts["0"]["129"] = "Skills";
        texts["0"]["131"] = "Result";
        texts["0"]["132"] = "Material";
        texts["0"]["252"] = "The same valet.";
        texts["0"]["253"] = "Level too low.";
        texts["0"]["254"] = "Not a material.";
        texts["0"]["256"] = "Already mastered.";
        texts["0"]["257"] = "%s%s: %d to %d";
        texts["0"]["258"] = "%s%s stays at %d, %d";
        texts["0"]["259"] = "%s%s became %s%s: %d to %d";
        texts["2"][std::to_string(race_a)] = "Imp";
        texts["2"][std::to_string(race_b)] = "Wisp";
        texts["2"][std::to_string(race_c)] = "Djinn";
        texts["2"][std::to_string(skill_a)] = "Claw";
        texts["2"][std::to_string(skill_b)] = "Glow";
        texts["2"][std::to_string(skill_c)] = "Gust";
        // The table is written out once all names are in, then marked for loading. A later change
        // to the JSON alone would not reach the screens.
        files.put_bytes("btText", orvik::binvalue::json_to_document(texts));
        Info::set_bt_text_needs_load();
        std::vector<Info::raceinf_t> races;
        for (const gameid::RACE_ID r : {race_a, race_b, race_c, race_lone, race_kept})
            races.push_back(battle_data_test::race_record(r, Info::race_valet));
        files.put("btRace", races);
        files.reload(Info::race_table());
        // The result race masters skill_a but not skill_b, so fusing a with b offers one refused
        // skill and one that can be inherited. The lone and the kept race master nothing, so a
        // valet of theirs has just the extra skill a test gives it.
        files.put("btMaster", std::vector {mastery(race_a, {skill_a}), mastery(race_b, {skill_b}),
                                           mastery(race_c, {skill_a, skill_c}), mastery(race_lone, {}),
                                           mastery(race_kept, {})});
        files.reload(Info::master_table());
        // One pair is on record. A test that needs another, such as a race fused with itself,
        // replaces this table and reloads it before it opens a screen.
        files.put("btSynthesis", std::vector {Info::synthesisinf_t {race_a, race_b, race_c}});
        files.reload(Info::synthesis_table());
        // This passive is what sets race_kept apart from race_lone. Both have no pair and no
        // mastery, yet the kept race is refused as a material and the lone one is accepted.
        auto kept = battle_data_test::zero_record<Info::Passive::passiveinf_t>();
        kept.owner = race_kept;
        kept.efficacy = static_cast<Info::Passive::EFFICACY_ID>(59);
        files.put("btPassive", std::vector {kept});
        files.reload(Info::Passive::passive_table());
        // With key 55 at 1, a base holding a single skill already has enough for its last skill to
        // be preferred. Tests of the cursor put in their own value and mark the table for loading
        // again.
        files.config(R"({"0": {"8": 4, "62": 4, "55": 1}})");
        orvik::btConfig::table().set_needs_load();
        // The unit tables, the party and the orders are reached through free functions and outlive
        // a fixture, so the test starts by emptying them.
        clear_units();
        // The heredity function notes its three argument tables in a global, joined as "b|m|x", so
        // that a test can read what the fusion passed in. It returns heredity_sum in the first
        // place and zeros after it, which makes the sum after a fusion 2. The global is set after
        // the function is defined, which is fine because Lua reads it at the call.
        ASSERT_EQ(script_test::run_chunk(GetScriptHost()->state,
                                         "function GetIndividualParam() return {1, 1, 1, 1} end "
                                         "function GetHeredityParam(b, m, x) heredity_args = table.concat(b, ',') "
                                         ".. '|' .. table.concat(m, ',') .. '|' .. table.concat(x, ',') "
                                         "return {heredity_sum, 0, 0, 0} end heredity_sum = 2"),
                  "");
    }
    // A valet of the race with the heredity sum and a level for fusion that
    // allows it.
    static std::shared_ptr<Data::valet_t> valet(gameid::UNIT_ID key, gameid::RACE_ID race, std::int32_t heredity = 1,
                                                std::int32_t level = 5) {
        auto v = pre_shared::make_shared<Data::valet_t>(race);
        // The serial is the key's low byte, 0x35000002 giving 2, so valets of one test need keys
        // that differ there to have different serials.
        v->serial = static_cast<std::uint64_t>(key & 0xFF);
        // The whole sum sits in the first parameter. With the defaults, level 5 is above the sum 1
        // and the valet may be fused.
        v->heredity_params = {heredity, 0, 0, 0};
        v->level_state.raw_level.value = level;
        // The registry and the caller share one object, so a test can still change the valet after
        // this call and can watch a fusion alter it through the returned pointer.
        Data::register_valet(static_cast<Data::VALET_ID>(key), v);
        return v;
    }
    // Steps the camp until a screen of type T is current, its menu is open and no transition is
    // pending. The check comes before each step, so a screen that already stands is returned
    // without stepping. After eight steps it records a failure that does not stop the test and
    // returns null.
    template <typename T>
    std::shared_ptr<T> settle_on() {
        for (int i = 0; i < 8; ++i) {
            if (auto s = current<T>(); s && s->menu_open() && !machine->has_pending()) return s;
            step();
        }
        ADD_FAILURE() << "the screen did not come up";
        return nullptr;
    }
    // Finds the first row whose item carries the id, which for a valet's row is its key. The
    // pointer leads into the caller's vector, so the result of rows_of has to be kept in a
    // variable for as long as the row is used.
    static const row_view_t* row_with(const std::vector<row_view_t>& rows, std::int32_t id) {
        for (const auto& r : rows)
            if (r.item->user_value_1 == id) return &r;
        return nullptr;
    }
    // The fusion's screens from the cut-in screen up to the material
    // choice for the base.
    std::shared_ptr<Camp::synthesize_main_state_t> open_base_choice() {
        // The fusion menu is entered as the machine's first state, and its first item leads to the
        // base choice. The valets have to be registered before this call to be in the list.
        auto root = open<Camp::root_synthesize_state_t>();
        if (!root) return nullptr;
        root->current_menu()->items()[0]->decide(-1);
        return settle_on<Camp::synthesize_main_state_t>();
    }
    // Goes one screen further by deciding on the base's row. A base that is refused brings up a
    // notice instead, so settle_on fails and the caller gets null.
    std::shared_ptr<Camp::synthesize_sub_state_t> open_material_choice(gameid::UNIT_ID base) {
        auto main = open_base_choice();
        if (!main) return nullptr;
        const auto rows = rows_of(*main);
        const row_view_t* row = row_with(rows, base);
        if (!row) return nullptr;
        row->item->decide(-1);
        return settle_on<Camp::synthesize_sub_state_t>();
    }
    // The last of the three openers, each built on the one before. A null from an earlier screen
    // is handed straight up, so the failure noted first is the one that tells where the walk
    // stopped.
    std::shared_ptr<Camp::synthesize_skill_state_t> open_skill_choice(gameid::UNIT_ID base, gameid::UNIT_ID material) {
        auto sub = open_material_choice(base);
        if (!sub) return nullptr;
        const auto rows = rows_of(*sub);
        const row_view_t* row = row_with(rows, material);
        if (!row) return nullptr;
        row->item->decide(-1);
        return settle_on<Camp::synthesize_skill_state_t>();
    }
    // Copies the texts into strings of their own, so the result can be compared after the screen
    // has gone.
    static std::vector<std::u16string> labels(const UI::choice_state_t& state) {
        std::vector<std::u16string> out;
        for (const auto& item : state.current_menu()->items()) out.emplace_back(item->text.wide().view());
        return out;
    }
    // The row of the selection the menu is about to make, or -1 when there is no menu or no such
    // selection. Rows count from 0, so -1 cannot be mistaken for one.
    static std::int32_t cursor_of(const UI::choice_state_t& state) {
        const auto menu = state.current_menu();
        return menu && menu->pending_selection() ? menu->pending_selection()->cell.row : -1;
    }
    const UI::hot_inf_t& highlighted() const { return bridge->observables()->current(); }
};


TEST_F(FusionTest, TheBaseChoiceDimsAValetBelowItsHeredityAndRefusesItWith253) {
    valet(0x35000001, race_a);
    valet(0x35000002, race_b, 3, 2);  // level 2 below the sum 3
    auto main = open_base_choice();
    ASSERT_NE(main, nullptr);
    const auto rows = rows_of(*main);
    ASSERT_EQ(rows.size(), 4u);  // the order row, two valets, the closing row
    EXPECT_EQ(row_with(rows, 0x35000001)->colour, Camp::list_colour_normal());
    EXPECT_EQ(row_with(rows, 0x35000002)->colour, 0xFF808080u) << "white with its lightness halved";
    forget_sounds();
    // A dimmed row can still be decided on. It answers with a notice, which goes out as event 1,
    // and opens no material choice.
    row_with(rows, 0x35000002)->item->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"Level too low.");
    EXPECT_EQ(pushed_events().back(), 1u);
}

TEST_F(FusionTest, TheMaterialChoiceGreysRefusedPairsAndPreviewsTheResultRace) {
    valet(0x35000001, race_a);
    valet(0x35000002, race_b);
    valet(0x35000003, race_lone);
    valet(0x35000004, race_kept);
    auto sub = open_material_choice(0x35000001);
    ASSERT_NE(sub, nullptr);
    const auto rows = rows_of(*sub);
    // The base line, the heading, the order row, three candidates, the
    // closing row; the cursor on the first candidate.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].colour, Camp::fusion_colour_base());
    EXPECT_TRUE(rows[1].item->header_look);
    EXPECT_EQ(rows[1].cell(2), u"Material");
    ASSERT_TRUE(sub->current_menu()->pending_selection());
    EXPECT_EQ(sub->current_menu()->pending_selection()->cell.row, 3);
    EXPECT_EQ(row_with(rows, 0x35000001), &rows[0]) << "the base has no candidate row";

    // The second case shows that a missing pair does not refuse a material: the row keeps the
    // normal colour and the previewed race is 0. The third is refused and previews 0 as well, so
    // the two differ in colour alone.
    const struct {
        gameid::UNIT_ID material;
        std::uint32_t colour;
        gameid::RACE_ID previewed;
    } cases[] = {{0x35000002, Camp::list_colour_normal(), race_c},
                 {0x35000003, Camp::list_colour_normal(), 0},
                 {0x35000004, Camp::list_colour_unavailable(), 0}};
    for (const auto& c : cases) {
        const row_view_t* row = row_with(rows, c.material);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->colour, c.colour) << std::hex << c.material;
        std::vector<std::shared_ptr<const void>> payloads;
        // The race is published before the row's help line.
        bool seen = false;
        // Selecting a row publishes more than one entry, and the help line would already have
        // replaced the race in the current one. Listening during the call catches the race in
        // passing. For a preview of 0 an entry of the race kind must still arrive, so silence does
        // not pass.
        auto token = bridge->observables()->highlighted().subscribe(
            [&](const UI::hot_inf_t& entry) {
                if (entry.kind == UI::hot_kind_race && entry.get_race() == c.previewed) seen = true;
            },
            nullptr);
        row->item->select(payloads);
        EXPECT_TRUE(seen) << std::hex << c.material;
    }
    row_with(rows, 0x35000004)->item->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"Not a material.");
    EXPECT_EQ(current<Camp::synthesize_sub_state_t>(), nullptr) << "the notice is up";
}

// The four rows are the base line, the heading, the order row and the closing row. Row 3, where
// the first candidate stands in a fuller list, is then the closing row.
TEST_F(FusionTest, AMaterialListOfTheBaseAloneStartsOnTheClosingRow) {
    valet(0x35000001, race_a);
    auto sub = open_material_choice(0x35000001);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(rows_of(*sub).size(), 4u);
    EXPECT_EQ(sub->current_menu()->pending_selection()->cell.row, 3);
}

TEST_F(FusionTest, AMaterialScreenWithAnotherParameterThrowsTheTypeMismatch) {
    // This screen is opened for its machine alone, whose entity the state's constructor needs. The
    // material screen is then constructed directly rather than pushed, so its exception reaches
    // the test and not the machine.
    open<Camp::synthesize_main_state_t>();
    const auto make = [&](const Any::any_t& param) {
        return pre_shared::make_shared<Camp::synthesize_sub_state_t>(machine->entity(), param);
    };
    // The first parameter is no result pair at all. The second is one, but carries a number where
    // the screen needs something else, so both the outer and the inner type are tested.
    for (const Any::any_t& param : {Any::any_t(device_t::key), Any::any_t(UI::result_pair_t(device_t::key, Any::any_t(7)))}) {
        try {
            (void)make(param);
            ADD_FAILURE() << "made";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "The type does not match.");
        }
    }
}

TEST_F(FusionTest, TheSkillChoiceGreysWhatTheResultMastersAndPrefersTheBasesLastSkill) {
    valet(0x35000001, race_a);
    valet(0x35000002, race_b);
    auto skills = open_skill_choice(0x35000001, 0x35000002);
    ASSERT_NE(skills, nullptr);
    // The base's skills come first, then the material's, then the two fixed rows. A refused skill
    // keeps its place in the list, so an index into the items counts it too.
    EXPECT_EQ(labels(*skills), (std::vector<std::u16string> {u"Claw", u"Glow", u"Inherit none", u"Back"}));
    const auto items = skills->current_menu()->items();
    EXPECT_EQ(items[0]->color, Camp::list_colour_unavailable()) << "the result race masters it";
    EXPECT_EQ(items[1]->color, Camp::list_colour_normal());
    // The base's only skill is refused, so no item is preferred: the first
    // selectable one.
    EXPECT_EQ(cursor_of(*skills), 1);
    // The preview is published for the detail panels.
    EXPECT_EQ(highlighted().kind, 12);
}

TEST_F(FusionTest, EverySkillMasteredLeavesTheCursorOnInheritNone) {
    valet(0x35000001, race_a);
    valet(0x35000002, race_a);
    // Pairs race_a with itself, so base and material both bring skill_a and the result masters it.
    // The list shows the skill twice, as equal skills are not merged, and both rows are refused,
    // which leaves row 2 as the first that can be selected.
    files.put("btSynthesis", std::vector {Info::synthesisinf_t {race_a, race_a, race_c}});
    files.reload(Info::synthesis_table());
    auto skills = open_skill_choice(0x35000001, 0x35000002);
    ASSERT_NE(skills, nullptr);
    EXPECT_EQ(labels(*skills), (std::vector<std::u16string> {u"Claw", u"Claw", u"Inherit none", u"Back"}));
    EXPECT_EQ(cursor_of(*skills), 2);
}

// The base's last skill is preferred when the base holds at least key 55's
// count of skills; a negative key (read unsigned, more than any list) and
// a list too short prefer none, so the last choice gets the cursor back.
TEST_F(FusionTest, TheCursorComesBackToThePreferredSkillOrToTheLastChoice) {
    // The base holds one skill. A count of 1 is met, so Gust in row 0 is preferred even after Glow
    // was chosen. A count of 2 is not met, and -3 read as unsigned 32 bits is 4294967293, so in
    // both of these the cursor goes to Glow in row 1.
    const struct {
        const char* config;
        std::int32_t cursor;
    } cases[] = {{R"({"0": {"8": 4, "62": 4, "55": 1}})", 0},
                 {R"({"0": {"8": 4, "62": 4, "55": 2}})", 1},
                 {R"({"0": {"8": 4, "62": 4, "55": -3}})", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        files.config(c.config);
        orvik::btConfig::table().set_needs_load();
        // Each round registers the same two keys again, so the valets of the round before are
        // removed first.
        clear_units();
        auto base = valet(0x35000001, race_lone);
        // race_lone masters nothing, so this extra skill is the base's whole list and also its
        // last skill.
        base->extra_skill = {skill_c, 0, 100, 1.0, 2};
        valet(0x35000002, race_b);
        auto skills = open_skill_choice(0x35000001, 0x35000002);
        ASSERT_NE(skills, nullptr);
        ASSERT_EQ(labels(*skills), (std::vector<std::u16string> {u"Gust", u"Glow", u"Inherit none", u"Back"}));
        // Row 0 in all three rounds, though for two reasons: by preference in the first, and as
        // the first selectable row in the others. The rounds part only after a choice has been
        // made and cancelled.
        EXPECT_EQ(cursor_of(*skills), 0);
        skills->current_menu()->items()[1]->decide(-1);
        auto confirm = settle_on<Camp::synthesize_confirm_state_t>();
        ASSERT_NE(confirm, nullptr);
        confirm->back_cancelled(device_t::key);
        confirm.reset();
        skills = settle_on<Camp::synthesize_skill_state_t>();
        ASSERT_NE(skills, nullptr);
        EXPECT_EQ(skills->last_choice(), static_cast<std::int32_t>(skill_b));
        EXPECT_EQ(cursor_of(*skills), c.cursor);
    }
}

// The refused skill is Claw in row 0. Deciding on it is not remembered as a choice: last_choice
// stays 0, its value before anything was chosen.
TEST_F(FusionTest, ARefusedSkillHoldsTheScreenWhileItsNoticeIsOpen) {
    valet(0x35000001, race_a);
    valet(0x35000002, race_b);
    auto skills = open_skill_choice(0x35000001, 0x35000002);
    ASSERT_NE(skills, nullptr);
    skills->current_menu()->items()[0]->decide(-1);
    step();
    EXPECT_EQ(last_notice(), u"Already mastered.");
    EXPECT_TRUE(skills->held());
    EXPECT_EQ(skills->last_choice(), 0);
    // The recorded pushes hold copies of the notice's parameter, and with it the token that holds
    // the screen. Without dropping them the hold would outlast the answer. The notice's text is
    // read from the same record, so that has to happen before.
    machine->pushes.clear();
    answer(1);
    step();
    EXPECT_FALSE(skills->held()) << "the answer ends the hold";

    // The camp ending under an open notice leaves no screen alive.
    skills = settle_on<Camp::synthesize_skill_state_t>();
    ASSERT_NE(skills, nullptr);
    skills->current_menu()->items()[0]->decide(-1);
    step();
    machine->pushes.clear();
    ASSERT_TRUE(skills->held()) << "the notice holds the screen";
    // A weak pointer watches the screen without owning it. The test's own share is dropped before
    // the camp closes, or it would keep the screen alive by itself.
    const std::weak_ptr<Camp::synthesize_skill_state_t> weak = skills;
    skills.reset();
    close();
    EXPECT_TRUE(weak.expired());
}

TEST_F(FusionTest, InheritingNoneComesBackToInheritNoneFromTheConfirmation) {
    // More skills preferred than the base holds: no skill is preferred.
    files.config(R"({"0": {"8": 4, "62": 4, "55": 3}})");
    orvik::btConfig::table().set_needs_load();
    auto base = valet(0x35000001, race_b);
    // The base now has two skills, the mastered Glow and then the extra Gust. That is still below
    // the count of 3, so neither draws the cursor away from the row chosen last.
    base->extra_skill = {skill_c, 0, 100, 1.0, 2};
    valet(0x35000002, race_lone);
    auto skills = open_skill_choice(0x35000001, 0x35000002);
    ASSERT_NE(skills, nullptr);
    EXPECT_EQ(labels(*skills), (std::vector<std::u16string> {u"Glow", u"Gust", u"Inherit none", u"Back"}));
    skills->current_menu()->items()[2]->decide(-1);
    auto confirm = settle_on<Camp::synthesize_confirm_state_t>();
    ASSERT_NE(confirm, nullptr);
    // Inheriting none is remembered as -1, which keeps it apart from the 0 of a screen where
    // nothing was chosen yet. The candidate itself carries skill 0 for it.
    EXPECT_EQ(skills->last_choice(), -1);
    EXPECT_EQ(confirm->candidate()->inherited.skill, 0);
    confirm->back_cancelled(device_t::key);
    skills = settle_on<Camp::synthesize_skill_state_t>();
    ASSERT_NE(skills, nullptr);
    EXPECT_EQ(cursor_of(*skills), 2);
}

TEST_F(FusionTest, TheConfirmationShowsTheLayoutAndItsDecideHelp) {
    valet(0x35000001, race_a);
    valet(0x35000002, race_b);
    auto skills = open_skill_choice(0x35000001, 0x35000002);
    ASSERT_NE(skills, nullptr);
    skills->current_menu()->items()[1]->decide(-1);
    auto confirm = settle_on<Camp::synthesize_confirm_state_t>();
    ASSERT_NE(confirm, nullptr);
    const auto rows = rows_of(*confirm);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].colour, Camp::fusion_colour_base());
    EXPECT_EQ(rows[1].colour, Camp::fusion_colour_material());
    EXPECT_EQ(rows[2].cell(2), u"Result");
    EXPECT_EQ(rows[3].colour, Camp::fusion_colour_result());
    EXPECT_EQ(rows[3].cell(2), u"Djinn");
    EXPECT_EQ(rows[4].colour, Camp::fusion_colour_material());
    EXPECT_EQ(rows[5].cell(2), u"Name");
    // The cursor starts on row 5, the row that carries out the fusion, and the tests that go
    // through with it decide on that index.
    EXPECT_EQ(confirm->current_menu()->pending_selection()->cell.row, 5);
    EXPECT_EQ(confirm->decide_help().view(), u"Imp into Wisp");
    EXPECT_EQ(confirm->candidate()->inherited.skill, skill_b);
}

TEST_F(FusionTest, TheFusionConsumesTheMaterialAndTheResultGoesDownToTheCutIn) {
    auto base = valet(0x35000001, race_a, 1);
    base->custom_name = orvik::shared_wstring_t(u"Ash");
    base->extra_skill = {skill_c, 0, 100, 1.0, 2};
    valet(0x35000002, race_b, 1);
    valet(0x35000003, race_lone);
    // The material stands last in the party, behind a valet that takes no part. After the fusion
    // its key is gone and the other two keep their order.
    for (const gameid::UNIT_ID key : {0x35000003, 0x35000001, 0x35000002}) ASSERT_TRUE(Data::add_party(key));
    auto skills = open_skill_choice(0x35000001, 0x35000002);
    ASSERT_NE(skills, nullptr);
    // Inherit none is the last row but one, in front of Back. Counting from the end spares the
    // test the number of skills, here Claw, Gust and Glow, which puts it at index 3.
    const auto none = labels(*skills).size() - 2;
    skills->current_menu()->items()[none]->decide(-1);
    auto confirm = settle_on<Camp::synthesize_confirm_state_t>();
    ASSERT_NE(confirm, nullptr);
    // The fusion is carried out within this call. The checks below follow without a step in
    // between, and the screens close afterwards.
    rows_of(*confirm)[5].item->decide(-1);
    EXPECT_EQ(Data::find_valet(0x35000002), nullptr);
    EXPECT_EQ(Data::party(), (Data::party_t {0x35000003, 0x35000001}));
    // The base's own object becomes the result: it keeps its key and its custom name and takes the
    // new race.
    EXPECT_EQ(base->race, race_c);
    EXPECT_EQ(base->custom_name.view(), u"Ash");
    EXPECT_EQ(base->extra_skill.skill, 0) << "inherit-none leaves no skill";
    EXPECT_EQ(script_test::expression_text(GetScriptHost()->state, "heredity_args"), "1,0,0,0|1,0,0,0|0,0,0,0");
    // Down the chain, each screen passing it on, to the cut-in.
    for (int i = 0; i < 8 && !current<Camp::synthesize_branch_state_t>(); ++i) step();
    auto branch = current<Camp::synthesize_branch_state_t>();
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->phase(), 1);
}

// The record holds the state before the fusion and the valet the state after it, here Djinn with
// the sum 2. An unchanged race and sum give text 258, a changed sum 257 and a changed race 259.
// The old name appears in the last alone, though the record has one in each case.
TEST_F(FusionTest, TheMessageTellsWhatTheFusionChanged) {
    auto v = valet(0x35000001, race_c, 2);
    const struct {
        gameid::RACE_ID before_race;
        std::int32_t before_sum;
        const char16_t* text;
    } cases[] = {{race_c, 2, u"Djinn stays at 2, 2"}, {race_c, 1, u"Djinn: 1 to 2"}, {race_a, 1, u"Imp became Djinn: 1 to 2"}};
    for (const auto& c : cases) {
        Data::synthesis_record_t record;
        record.before = {c.before_race, orvik::shared_wstring_t(u"Imp"), c.before_sum};
        EXPECT_EQ(Camp::fusion_message(record, *v).view(), c.text);
    }
}

TEST_F(FusionTest, CancellingTheBaseChoiceReturnsToTheFusionMenuWithoutACutIn) {
    valet(0x35000001, race_a);
    auto main = open_base_choice();
    ASSERT_NE(main, nullptr);
    // Drops the sounds made on the way here, so that the cancel's own request is all the later
    // check can find.
    forget_sounds();
    main->back_cancelled(device_t::key);
    main.reset();
    EXPECT_NE(settle_on<Camp::root_synthesize_state_t>(), nullptr);
    // The branch screen goes back silently: the cancel is the one sound.
    EXPECT_EQ(sounds(), (std::vector<std::int32_t> {UI::sound_request_cancel}));
    const std::vector<unsigned int> events = pushed_events();
    EXPECT_EQ(std::count(events.begin(), events.end(), 351u), 1) << "no cut-in, no second list";
}

TEST_F(FusionTest, TheCutInRunsItsPhasesWaitsForTheNoticeAndAKeyAndReopensOnTheResult) {
    // The result's key is above that of the valet left over, which puts it in row 2 behind
    // 0x35000003. A list reopened on its first valet would have the cursor in row 1, so the last
    // check can tell the two apart.
    valet(0x35000005, race_a, 1);
    valet(0x35000002, race_b, 1);
    valet(0x35000003, race_lone, 1);
    auto skills = open_skill_choice(0x35000005, 0x35000002);
    ASSERT_NE(skills, nullptr);
    skills->current_menu()->items()[1]->decide(-1);
    auto confirm = settle_on<Camp::synthesize_confirm_state_t>();
    ASSERT_NE(confirm, nullptr);
    rows_of(*confirm)[5].item->decide(-1);
    confirm.reset();
    skills.reset();
    std::shared_ptr<Camp::synthesize_branch_state_t> branch;
    for (int i = 0; i < 8 && !(branch = current<Camp::synthesize_branch_state_t>()); ++i) step();
    ASSERT_NE(branch, nullptr);
    ASSERT_EQ(branch->phase(), 1);
    // Each timed phase lasts its duration in steps of the camp.
    const double step_seconds = orvik::core::core_t::step_seconds;
    const double expected[] = {0.6, 0.8, 0.5, 0.4, 0.30000000000000004, 1.1};
    // The duration is read as a phase begins, then steps are counted until the phase changes. The
    // count may be off by one step, since a phase can end only on a step. The limit of 200 keeps a
    // phase that never ends from hanging the test.
    for (int phase = 1; phase <= 6; ++phase) {
        EXPECT_DOUBLE_EQ(branch->duration(), expected[phase - 1]) << phase;
        int steps = 0;
        while (branch->phase() == phase && steps < 200) step(), ++steps;
        EXPECT_NEAR(steps * step_seconds, expected[phase - 1], step_seconds + 1e-9) << phase;
    }
    // Phase 7: the notice, for as long as it stays open.
    ASSERT_EQ(branch->phase(), 7);
    EXPECT_EQ(branch->message().view(), u"Imp became Djinn: 1 to 2");
    EXPECT_TRUE(branch->notice_open());
    // Time alone does not end this phase, however many steps pass. It takes the answer to the
    // notice.
    step(100);
    EXPECT_EQ(branch->phase(), 7);
    // The fixture keeps what it saw pushed, the notice's token among it.
    machine->pushes.clear();
    answer(1);
    step();
    ASSERT_EQ(branch->phase(), 8);
    // Phase 8 passes by itself within these steps. Phase 9 then waits for a key as phase 7 waited
    // for the notice, so 100 more steps leave it where it is.
    step(40);
    ASSERT_EQ(branch->phase(), 9);
    EXPECT_TRUE(branch->waiting_for_key());
    step(100);
    EXPECT_EQ(branch->phase(), 9);
    branch->end_key_wait(true);
    step();
    EXPECT_EQ(branch->phase(), 10);
    auto main = settle_on<Camp::synthesize_main_state_t>();
    ASSERT_NE(main, nullptr);
    // The test still holds the cut-in screen, which is how its phase can be read after the list
    // has come up. It is back at 0, with no cut-in running.
    EXPECT_EQ(branch->phase(), 0);
    const auto rows = rows_of(*main);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].item->user_value_1, 0x35000005);
    EXPECT_EQ(main->current_menu()->pending_selection()->cell.row, 2) << "on the result";
}

// The camp's own frame: a screen that cannot be made ends the camp, and
// the program goes on.
class FusionCampTest : public camp_test::CampScreenTest {};

// Calls its action once from the camp's own step.
class on_step_t final : public orvik::advancer::node_t {
public:
    // UpdateV2::node_t is a virtual base, so the most derived class has to construct it here
    // itself. The node then attaches itself to the advancer, and the creator has nothing more to
    // register.
    explicit on_step_t(const std::shared_ptr<on_step_t>& self, std::function<void()> action)
        : orvik::UpdateV2::node_t(self), orvik::advancer::node_t(self), action_(std::move(action)) {
        (void)orvik::UpdateV2::attach_to_advancer(*this);
    }
    void advance(const orvik::inputter::state_t&) override {
        // The action is taken out of the member before it runs, so later steps find it empty, and
        // so would a step reached from within the action.
        if (auto action = std::exchange(action_, nullptr)) action();
    }

private:
    std::function<void()> action_;
};

TEST_F(FusionCampTest, AMaterialScreenPushedWithAnotherParameterEndsTheCampWithItsMessage) {
    // The sound set-up takes the log's output: this test's own capture.
    const olib_test::log_capture_t logged;
    ASSERT_TRUE(show(orvik::Camp::start_fusion));
    auto root = until<orvik::Camp::root_synthesize_state_t>();
    ASSERT_TRUE(root);
    decide(*root, 0);
    std::shared_ptr<orvik::Camp::synthesize_main_state_t> main;
    for (int i = 0; i < 10 && !(main = current<orvik::Camp::synthesize_main_state_t>()); ++i) frame();
    ASSERT_TRUE(main);
    const std::weak_ptr<orvik::Camp::synthesize_main_state_t> weak = main;
    // The push is made from inside a step, so the exception of the material screen arises in the
    // camp's own frame and not in the test's code. The bare device key is a parameter that screen
    // refuses. The weak pointer keeps the action from holding the base choice alive.
    const auto pusher = pre_shared::make_shared<on_step_t>([weak] {
        if (const auto live = weak.lock())
            live->push_state(orvik::Camp::event_fusion_material, orvik::Any::any_t(orvik::input_info::device::key));
    });
    // The test gives up its shares of both screens first, so that nothing here keeps them alive
    // when the next frame ends the camp.
    main.reset();
    root.reset();
    frame();
    EXPECT_EQ(orvik::Camp::camp_process(), nullptr);
    // The exception does not reach the test, so its message is looked for in the captured log,
    // converted to UTF-8 for the search.
    const std::string text = platform::text::utf16_to_utf8(logged.debug_text());
    EXPECT_NE(text.find("The type does not match."), std::string::npos) << text;
    EXPECT_FALSE(ProcessStack().empty()) << "the program goes on";
}
}  // namespace
