// The battle's bridge: its answers by unit key from the battle units, the
// persistent units and the registered objects, the view values it hands
// out and writes, and the camera and screen requests it passes to the
// running battle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "battle/battle_teardown.h"
#include "battle/battle_unit_fixture.h"
#include "battle/installed_screens.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/battle_bridge.h"
#include "battle/system/system.h"
#include "battle/system/system_ex.h"
#include "data/battle_texts.h"
#include "data/stock_items.h"
#include "data/terrain.h"
#include "data/unit_registry.h"
#include "files/binvalue.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/camera_env.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/update_v2.h"
#include "ui/observables.h"

namespace {

using namespace battle_unit_test;
namespace Battle = orvik::Battle;
namespace Data = orvik::Data;
namespace View = orvik::Battle::View;
using orvik::UI::value_pair_t;

// The tests pass a human's race id as its unit key too, so hero and sage serve in both roles.
// Valets and enemies have keys of their own, with 0x35 or 0x30 in the top byte.
constexpr gameid::RACE_ID hero = 3;        // a human in the battle
constexpr gameid::RACE_ID sage = 5;        // a human of the party only
constexpr gameid::RACE_ID pet = 0x20000101;  // valets
constexpr gameid::RACE_ID foe = 0x20000201;  // enemies
constexpr std::uint32_t shrine = 0x900030;   // a ley-line cell's kind
constexpr gameid::UNIT_ID party_valet = 0x35000200;
constexpr gameid::SKILL_ID spark = 0x20000001;
constexpr gameid::SKILL_ID blaze = 0x20000002;  // from level 5
constexpr gameid::ITEM_ID herb = 0x11000001;

// Copies the characters into a string of its own, so the result can be compared with literals and
// does not depend on how long the shared string lives.
std::u16string text(const orvik::shared_wstring_t& s) { return std::u16string(s.view()); }

// Gives the text table the member that records.reload works through. The table itself offers only
// a free function for this, so an empty object stands before it.
struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
};

// Two masteries: spark from level 1, blaze from level 5.
Info::Master::masterinf_t mastery(gameid::RACE_ID race) {
    // The second number of a skill row is the level it needs. Units at level 1 reach spark but not
    // blaze, which lets the skill test tell the usable list from the whole one.
    auto m = master_record(race, 0);
    m.skills[0] = {spark, 1, 100, 100};
    m.skills[1] = {blaze, 5, 100, 100};
    return m;
}

// Builds a bridge without a running battle: the records are loaded first, then the party's humans
// are reset, then the core and the bridge are made. Tests add units to w and ask the bridge about
// their keys. The hero is put into battles, while the sage is left to the party, so their
// different numbers show which source an answer came from.
class BattleBridgeTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        screens = std::make_unique<battle_test::installed_screens_t>();
        auto h = race_record(hero, Info::race_human, 50.0f, 20.0f);
        // The hero's 30 and the sage's 40 come back through unit_movement_value. Both differ from
        // 100, the answer for a key that names nothing, so a fallback cannot pass for a real
        // value.
        h.base_value_74 = 30;
        auto s = race_record(sage, Info::race_human, 40.0f, 10.0f);
        s.base_value_74 = 40;
        auto p = race_record(pet, Info::race_valet);
        // Enters the point capacity as a factor: 7 times the tuning value 3 gives the 21 expected
        // of a valet.
        p.valet_value = 7;
        w.races = {h, s, p, race_record(foe)};
        // The only passive row belongs to the sage, so unit_has_efficacy_1 must be true for the
        // sage and false for the hero.
        w.passives = {passive_record(sage, EFFICACY_ID::flies)};
        w.actives = {active_record(spark), active_record(blaze)};
        w.masters = {mastery(hero), mastery(foe)};
        w.records.config(R"({"0": {"7": 3, "60": 3}})");
        w.records.reload(orvik::btConfig::table());
        // The text keys are the ids in decimal: 536871169 is pet (0x20000101), 536871425 is foe
        // (0x20000201) and 9437232 is shrine (0x900030). Key 300 has a name but no race record,
        // which separates the name lookup from the unit lookups.
        w.records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                          R"({"2": {"3": "Hero", "5": "Sage", "300": "Stranger",
                                                    "536871169": "Glim", "536871425": "Foe",
                                                    "9437232": "Shrine"}})")));
        w.records.reload(texts);
        w.load();
        // The human table is global and outlives a test. Clearing it and marking it dirty makes
        // the next lookup work from the records loaded above; the sage is found this way without
        // ever being registered.
        Data::human_table().clear();
        Data::mark_humans_dirty();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<Battle::bridge_t>();
    }
    void TearDown() override {
        // Goes in the reverse order of SetUp, the bridge before the core. The valet table is
        // cleared here as well, because register_party_valet and the master test write to it and
        // their entries would reach the next test.
        bridge.reset();
        core.reset();
        Data::human_table().clear();
        Data::valet_table().clear();
        Data::mark_humans_dirty();
        screens.reset();
        scene_test_t::TearDown();
    }

    std::unique_ptr<battle_test::installed_screens_t> screens;

    // A valet of the party that is not in the battle.
    std::shared_ptr<Data::valet_t> register_party_valet() {
        // The valet goes into the party's table only, never into w, so the bridge can find it by
        // party_valet but not among the battle units.
        auto valet = orvik::pre_shared::make_shared<Data::valet_t>(pet);
        Data::register_valet(static_cast<Data::VALET_ID>(party_valet), valet);
        return valet;
    }
    // The unit leaves the battle (and its registries) and goes.
    template <typename U>
    void release(std::shared_ptr<U>& unit) {
        // The order matters: the unit must still be held while it leaves its registries, and the
        // pointer must still be set for the erase to find the matching entry in w.units. The
        // parameter is a reference, so the last step clears the caller's own pointer; a copy would
        // leave the unit alive.
        unit->suicide();
        std::erase(w.units, std::static_pointer_cast<Logic::unit_t>(unit));
        unit.reset();
    }

    bt_text_table_t texts;
    unit_world_t w;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<Battle::bridge_t> bridge;
};

// Walks one table of keys through six lookups. Each row gives the expected race, name and
// pointers, and the pointers are compared by address, so an equal but different unit would fail.
TEST_F(BattleBridgeTest, EachKindOfKeyFindsItsBattleUnitThenItsPersistentUnit) {
    auto h = w.add_human(hero, {0, 0});
    auto v = w.add_valet(pet, {1, 0}, h);
    auto e = w.add_enemy(foe, {2, 0});
    auto& owned = static_cast<Data::valet_t&>(*register_party_valet());
    const gameid::UNIT_ID enemy = e->key(), valet = v->key();
    // Confirms the top byte that marks an enemy's key, since the later rows and tests rely on 0x30
    // and 0x35 leading to different lookups.
    ASSERT_EQ(static_cast<std::uint32_t>(enemy) >> 24, 0x30u);

    struct row_t {
        gameid::UNIT_ID key;
        gameid::RACE_ID race;
        std::u16string name;
        Data::unit_t* data;
        Data::unit_t* base;
        Data::human_t* human;
        Data::valet_t* valet;
    };
    // Must not be null: the sage's row compares against this pointer, and a null here would let a
    // bridge that finds nothing pass.
    Data::human_t* party_sage = Data::find_human(sage).get();
    ASSERT_NE(party_sage, nullptr);
    // The last two rows are a key of the valet form that nobody registered and a key whose top
    // byte belongs to neither valets nor enemies. Both must give the empty answers, as key 0 does.
    const row_t rows[] = {
        // The battle unit wins over the party's human of the same race.
        {hero, hero, u"Hero", &h->persistent(), &h->persistent(), &h->persistent_human(), nullptr},
        {sage, sage, u"Sage", party_sage, party_sage, party_sage, nullptr},
        {valet, pet, u"Glim", &v->persistent(), &v->persistent(), nullptr, &v->persistent_valet()},
        {party_valet, pet, u"Glim", &owned, &owned, nullptr, &owned},
        // An enemy has no persistent unit of this kind, and no player face.
        {enemy, foe, u"Foe", nullptr, nullptr, nullptr, nullptr},
        // No human of race 300: only the name text answers.
        {300, 0, u"Stranger", nullptr, nullptr, nullptr, nullptr},
        {0, 0, u"", nullptr, nullptr, nullptr, nullptr},
        {0x35000FFF, 0, u"", nullptr, nullptr, nullptr, nullptr},
        {0x40000001, 0, u"", nullptr, nullptr, nullptr, nullptr},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(bridge->unit_race(row.key), row.race);
        EXPECT_EQ(text(bridge->unit_name(row.key)), row.name);
        EXPECT_EQ(bridge->unit_data(row.key), row.data);
        EXPECT_EQ(bridge->unit_base_data(row.key), row.base);
        EXPECT_EQ(bridge->unit_human(row.key), row.human);
        EXPECT_EQ(bridge->unit_valet(row.key), row.valet);
    }

    // The key lists cover battle units only: the sage and the party's valet are missing although
    // the lookups above found them. The combined list has the humans first, then the valets, and
    // leaves the enemy out.
    EXPECT_EQ(bridge->human_keys(), std::vector<gameid::UNIT_ID>{hero});
    EXPECT_EQ(bridge->valet_keys(), std::vector<gameid::UNIT_ID>{valet});
    EXPECT_EQ(bridge->unit_keys(), (std::vector<gameid::UNIT_ID>{hero, valet}));

    // The enemy leaves; an object registered under its key still names it.
    release(e);
    // The first number is the key the object is registered under and the second its kind, which
    // the bridge then answers as the race. The local pointer keeps the object alive during the
    // queries below.
    const auto line = Logic::reimyaku_t::create({static_cast<std::uint32_t>(enemy), shrine, 0, 4, 4, 5, 5});
    EXPECT_EQ(bridge->unit_race(enemy), static_cast<gameid::RACE_ID>(shrine));
    EXPECT_EQ(text(bridge->unit_name(enemy)), u"Shrine");
    EXPECT_EQ(bridge->unit_data(enemy), nullptr);
    // The registered object supplies a race and a name but no speed, so this is the same 100 that
    // an unknown key gets.
    EXPECT_EQ(bridge->unit_movement_value(enemy), 100);
}

// Asks the same questions at three levels: the hero in the battle, the sage stored in the party,
// and keys with no unit at all. The hero's live values are changed first, so an answer taken from
// its records would differ.
TEST_F(BattleBridgeTest, StatusComesFromTheBattleUnitElseTheStoredUnitElseTheEmptyAnswer) {
    auto h = w.add_human(hero, {0, 0});
    // Lowers life from the record's 50, so the gauge pair shows that the current life is read.
    h->set_life(12.5f);
    // Chosen to tell truncation from rounding: 99.9 must come out as 99, where rounding would give
    // 100.
    h->charge = 99.9;
    h->turn_count = 4;

    // The battle unit's live state.
    EXPECT_EQ(bridge->unit_gauges(hero), (orvik::UI::gauge_pair_t{12.5f, 20.0f}));
    EXPECT_EQ(bridge->unit_status(hero), h->status());
    const Data::small_status_t walk = bridge->unit_movement_pair(hero);
    EXPECT_EQ(walk.pair_first, 4);
    EXPECT_EQ(walk.pair_second, 1);
    EXPECT_EQ(bridge->unit_movement_range(hero), h->jump_height());
    EXPECT_EQ(bridge->unit_movement_value(hero), 30) << "its speed";
    EXPECT_EQ(bridge->unit_progress(hero), &h->persistent().level_state);
    EXPECT_EQ(bridge->battle_unit_value1(hero), 99) << "the charge gauge, truncated";
    EXPECT_EQ(bridge->battle_unit_value2(hero), 4);
    EXPECT_FALSE(bridge->unit_has_efficacy_1(hero));

    // The party's stored human: computed values, no battle-only answers.
    Data::unit_t& stored = *Data::find_human(sage);
    EXPECT_EQ(bridge->unit_gauges(sage), (orvik::UI::gauge_pair_t{40.0f, 10.0f}));
    EXPECT_EQ(bridge->unit_movement_range(sage), stored.compute_status()[Data::walk_climb]);
    EXPECT_EQ(bridge->unit_movement_value(sage), 40) << "its efficacy-74 sum";
    EXPECT_EQ(bridge->unit_progress(sage), &stored.level_state);
    EXPECT_TRUE(bridge->unit_has_efficacy_1(sage));
    EXPECT_EQ(bridge->battle_unit_value1(sage), 0);
    EXPECT_TRUE(bridge->unit_abilities(sage).empty());
    // The range is a pair of ends, and equal ends mean it is empty. The sage does have a flies
    // row, as the check on unit_has_efficacy_1 shows, so the emptiness comes from being outside
    // the battle.
    const Data::passive_range_t none = bridge->unit_passives_of(sage, EFFICACY_ID::flies);
    EXPECT_EQ(none.first, none.second) << "passive rows come from battle units only";

    // Keys that name nothing.
    for (const gameid::UNIT_ID key : {0, 300, 0x35000FFF, 0x30000FFF, 0x40000001}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(bridge->unit_movement_value(key), 100);
        EXPECT_EQ(bridge->unit_gauges(key), (orvik::UI::gauge_pair_t{0.0f, 0.0f}));
        EXPECT_EQ(bridge->unit_status(key), orvik::UI::status_values_t{});
        EXPECT_EQ(bridge->unit_movement_range(key), 0);
        EXPECT_EQ(bridge->unit_progress(key), nullptr);
        EXPECT_EQ(bridge->battle_unit_value2(key), 0);
    }

    // The preview shows the unit as it is, twice.
    const orvik::UI::equip_preview_t preview = bridge->unit_equip_preview(hero, 0, herb);
    for (const auto* half : {&preview.before, &preview.after}) {
        EXPECT_EQ(half->status, h->status());
        EXPECT_EQ(half->movement_pair[0], 4);
        EXPECT_EQ(half->movement_range, h->jump_height());
        EXPECT_EQ(half->movement_value, 30);
    }
    EXPECT_EQ(bridge->unit_equip_preview(0, 0, 0).before.movement_value, 100);
}

TEST_F(BattleBridgeTest, SkillListsComeFromTheBattleUnit) {
    auto h = w.add_human(hero, {0, 0});
    auto e = w.add_enemy(foe, {1, 0});
    // Reduces two kinds of entry to plain ids. One kind holds the skill id itself, the other a
    // range of records; the choice is made at compile time because each branch uses members the
    // other kind lacks. An empty range becomes 0, which shows up as a mismatch and avoids reading
    // past its end.
    const auto ids = [](const auto& entries) {
        std::vector<gameid::SKILL_ID> out;
        for (const auto& entry : entries) {
            if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, Data::skill_entry_t>)
                out.push_back(entry.skill);
            else
                out.push_back(entry.first != entry.last ? entry.first->id : 0);
        }
        return out;
    };
    using ids_t = std::vector<gameid::SKILL_ID>;
    // At level 1 only spark is usable.
    EXPECT_EQ(ids(bridge->unit_skills(hero, false)), ids_t{spark});
    EXPECT_EQ(ids(bridge->unit_skills(e->key(), true)), ids_t{spark});
    // The entries before filtering: the human's whole mastery; the enemy's
    // only as far as its list offers them.
    EXPECT_EQ(ids(bridge->unit_all_skills(hero)), (ids_t{spark, blaze}));
    EXPECT_EQ(ids(bridge->unit_all_skills(e->key())), ids_t{spark});
    // The sage is known to the party, but no stored unit is consulted for skills, so both lists
    // are empty.
    EXPECT_TRUE(bridge->unit_skills(sage, false).empty());
    EXPECT_TRUE(bridge->unit_all_skills(sage).empty());
}

// Puts two herbs on the hero's persistent unit and reads them back by slot. The valid indexes are
// 0 and 1; index 2, equal to the count, and -1 test the two edges.
TEST_F(BattleBridgeTest, CarriedItemsReadThePersistentUnitsList) {
    auto h = w.add_human(hero, {0, 0});
    auto e = w.add_enemy(foe, {1, 0});
    // The stock holds two herbs, enough for both carried ones, so slot 0 counts as holding its
    // copy.
    Data::stock().assign(herb, 2);
    auto record = zero_record<Info::iteminf_t>();
    record.id = herb;
    Data::carry_on_items_t& carried = h->persistent().carried();
    ASSERT_EQ(carried.push(record), 0u);
    ASSERT_EQ(carried.push(record), 1u);
    // Only the second herb is marked as used, so unit-wide and per-slot answers can be told apart:
    // flag2 is 0 for slot 0 and 1 for slot 1.
    carried.at(1)->set_used(true);

    EXPECT_EQ(bridge->equip_slot_count(hero), 2);
    EXPECT_EQ(bridge->equip_flags(hero), 3) << "the list's maximum";
    EXPECT_EQ(bridge->equip_item(hero, 1), herb);
    EXPECT_EQ(bridge->equip_item(hero, 2), 0) << "the index equal to the count";
    EXPECT_EQ(bridge->equip_item(hero, -1), 0);
    EXPECT_EQ(bridge->equip_slot_flag(hero, 0, 9), 0) << "holds its copy";
    EXPECT_EQ(bridge->equip_slot_flag2(hero, 0, 9), 0);
    EXPECT_EQ(bridge->equip_slot_flag2(hero, 1, 9), 1) << "used in this battle";
    // For a slot that does not exist the last argument comes back unchanged. The 9 here, and the 5
    // for the enemy below, cannot be mistaken for the real flags 0 and 1.
    EXPECT_EQ(bridge->equip_slot_flag(hero, 2, 9), 9);
    EXPECT_EQ(bridge->equip_slot_flag2(hero, 2, 9), 9);
    // The stored human's own list, empty; an enemy has none.
    EXPECT_EQ(bridge->equip_slot_count(sage), 0);
    EXPECT_EQ(bridge->equip_flags(sage), 3);
    EXPECT_EQ(bridge->equip_slot_count(e->key()), 0);
    EXPECT_EQ(bridge->equip_slot_flag(e->key(), 0, 5), 5);
    EXPECT_FALSE(bridge->can_equip(hero, 0, herb));
}

TEST_F(BattleBridgeTest, AValetAnswersItsValueHeredityAndMastersName) {
    auto master = w.add_valet(pet, {0, 0});
    // Has to be taken before the next unit is added, while the master's persistent unit is still
    // the last in the list. This pointer also keeps that unit alive after the master leaves the
    // battle.
    auto master_data = std::static_pointer_cast<Data::valet_t>(w.persistent.back());
    // The custom name differs from the race's text, Glim, so each later check shows whether the
    // master itself or only its race was found.
    master_data->custom_name = orvik::shared_wstring_t(std::u16string_view(u"Rex"));
    auto v = w.add_valet(pet, {1, 0}, master);
    // The total is the sum of the four parameters: 1 + 0 + 2 + 0 gives 3. The party's valet sums
    // to 5, so the two cannot be confused.
    v->persistent_valet().heredity_params = {1, 0, 2, 0};
    auto& stored = *register_party_valet();
    stored.heredity_params = {0, 0, 0, 5};

    EXPECT_EQ(bridge->unit_point_capacity(v->key(), 0), 21) << "race value 7 times tuning 3";
    EXPECT_EQ(bridge->valet_parameter_total(v->key()), 3);
    EXPECT_EQ(bridge->valet_parameter_total(party_valet), 5) << "a valet of the party only";
    EXPECT_EQ(bridge->unit_point_capacity(sage, 0), 0);
    EXPECT_EQ(bridge->valet_parameter_total(sage), 0);

    EXPECT_EQ(text(bridge->valet_master_name(v->key())), u"Rex") << "the master lives";
    // Saved now, because release clears the pointer and the key is needed afterwards to register
    // the persistent unit.
    const gameid::UNIT_ID master_key = master->key();
    // From here the name is looked up in three steps: the living master, then the party's unit
    // under the master's key, then the race's text. The last step is checked before the second, as
    // nothing is registered under the key yet.
    release(master);
    EXPECT_EQ(text(bridge->valet_master_name(v->key())), u"Glim") << "gone, and the party has no unit of its key";
    Data::register_valet(static_cast<Data::VALET_ID>(master_key), master_data);
    EXPECT_EQ(text(bridge->valet_master_name(v->key())), u"Rex") << "the party's unit of the master's key";
    EXPECT_TRUE(bridge->valet_master_name(party_valet).empty()) << "not in the battle";
}

// Two calls fill the same sets, so the results accumulate. Set 0 gathers unit keys and set 1 race
// ids; the hero gives 3 to both, while the valet's key and race differ. Set 3 gets an entry from
// the valet alone.
TEST_F(BattleBridgeTest, TheCommandInputCollectsAUnitsIds) {
    auto h = w.add_human(hero, {0, 0});
    auto v = w.add_valet(pet, {1, 0}, h);
    Battle::unit_id_sets_t sets;
    Battle::collect_unit_ids(sets, *h);
    Battle::collect_unit_ids(sets, *v);
    EXPECT_EQ(sets[0], (std::set<std::int32_t>{hero, v->key()}));
    EXPECT_EQ(sets[1], (std::set<std::int32_t>{hero, pet}));
    EXPECT_EQ(sets[2], std::set<std::int32_t>{0});
    EXPECT_EQ(sets[3], std::set<std::int32_t>{static_cast<std::int32_t>(v->persistent_valet().valet_id)});
}

// --- view values -------------------------------------------------------------

TEST_F(BattleBridgeTest, ViewValuesFollowTheUnitsViewAndWritesTakeTheNextSerial) {
    auto h = w.add_human(hero, {0, 0});
    const std::shared_ptr<View::unit_t> view = View::make_unit(*h);
    // The bridge reaches the view through the unit, so it must be attached before the first query
    // for the bridge to hand out the view's own values.
    h->view = view;

    // Compares addresses to show that the view's own value is handed out and not a copy. The cast
    // selects the interface part of the object, whose address may differ from that of the whole.
    EXPECT_EQ(&bridge->observable_value(hero), static_cast<orvik::OBSERVABLE::observable_i<std::int32_t>*>(&view->level));
    EXPECT_EQ(&bridge->observable_second_pair(hero),
              static_cast<orvik::OBSERVABLE::observable_i<value_pair_t>*>(&view->second_gauge));
    EXPECT_EQ(bridge->observed_first_pair(hero), (value_pair_t{50, 50}));

    std::vector<value_pair_t> heard;
    const auto token = bridge->observable_pair(hero, 1).subscribe([&](const value_pair_t& v) { heard.push_back(v); }, {});
    // Drops whatever the subscription itself delivered, so that only the writes below are counted.
    heard.clear();
    // Read before the write, because a write takes the next number of the shared serial counter.
    const std::uint32_t before = orvik::OBSERVABLE::current_serial();
    bridge->set_second_pair(hero, 7, 20);
    EXPECT_EQ(view->second_gauge.serial(), before + 1);
    EXPECT_EQ(bridge->observed_second_pair(hero), (value_pair_t{7, 20}));
    // Index 1 names the second pair. The value equals the one just stored, which shows that an
    // unchanged value is still published.
    bridge->set_observed_pair(hero, 1, 7, 20);
    EXPECT_EQ(heard, (std::vector<value_pair_t>{{7, 20}, {7, 20}})) << "every write publishes";

    // Notifications suspended: the pair is stored, nobody hears it.
    view->second_gauge.set_hold(true);
    bridge->set_observed_pair(hero, 1, 3, 20);
    EXPECT_EQ(view->second_gauge.get(), (value_pair_t{3, 20}));
    EXPECT_EQ(heard.size(), 2u);

    bridge->set_observed_value(hero, 6);
    EXPECT_EQ(view->level.get(), 6);
    EXPECT_EQ(bridge->observed_value(hero), 6);
    // Values and pairs of one key share a single cache entry, however often they are asked for.
    EXPECT_EQ(bridge->view_cache_size(), 1u);
}

// Covers the two ways to ask for nothing: key 0, and a pair index beyond 0 and 1. The answers are
// the bridge's shared empty subjects, and writes through such a key or index must leave them at
// zero, since every other such caller reads the same objects.
TEST_F(BattleBridgeTest, KeyZeroAndBadIndexesGetTheDefaultSubjects) {
    EXPECT_EQ(&bridge->observable_value(0), &bridge->empty_value());
    EXPECT_EQ(&bridge->observable_first_pair(0), &bridge->empty_pair());
    bridge->set_observed_value(0, 5);
    bridge->set_first_pair(0, 5, 5);
    EXPECT_EQ(bridge->observed_value(0), 0);
    EXPECT_EQ(bridge->observed_first_pair(0), (value_pair_t{0, 0}));
    EXPECT_EQ(bridge->view_cache_size(), 0u) << "key 0 makes no entry";
    EXPECT_EQ(&bridge->observable_pair(hero, 2), &bridge->empty_pair());
    bridge->set_observed_pair(hero, 2, 1, 1);
    EXPECT_EQ(bridge->observed_pair(hero, 2), (value_pair_t{0, 0}));
    EXPECT_GE(bridge->view_cache_buckets(), 8u);
}

TEST_F(BattleBridgeTest, AStandInGivesWayToTheViewOnceItExists) {
    // Asked for before the unit (or its view) exists: a view of the
    // bridge's own, kept while there is nothing better.
    const void* const early = &bridge->observable_value(hero);
    bridge->set_observed_value(hero, 9);
    EXPECT_EQ(&bridge->observable_value(hero), early);
    EXPECT_EQ(bridge->observed_value(hero), 9);
    auto h = w.add_human(hero, {0, 0});
    EXPECT_EQ(&bridge->observable_value(hero), early) << "the unit has no view yet";

    const std::shared_ptr<View::unit_t> view = View::make_unit(*h);
    h->view = view;
    EXPECT_EQ(&bridge->observable_value(hero), static_cast<orvik::OBSERVABLE::observable_i<std::int32_t>*>(&view->level));
    // The 9 written earlier stays behind with the bridge's own view; nothing is carried over when
    // the unit's view replaces it.
    EXPECT_EQ(bridge->observed_value(hero), 1) << "the view's level";
    bridge->set_observed_value(hero, 2);
    EXPECT_EQ(view->level.get(), 2);
    // The entry for the key was replaced, not joined by a second one.
    EXPECT_EQ(bridge->view_cache_size(), 1u);

    // A key that never has a battle unit keeps its stand-in.
    auto& party = bridge->observable_pair(sage, 0);
    EXPECT_EQ(&bridge->observable_pair(sage, 0), &party);
}

// --- the running battle --------------------------------------------------------

// A battle whose camera requests are noted instead of carried out.
class camera_probe_system_t final : public Battle::system_ex {
public:
    // pre_shared::make_shared supplies the self pointer, so the factory below passes only the
    // setup.
    camera_probe_system_t(const std::shared_ptr<camera_probe_system_t>& self, const Battle::setup_t& setup)
        : system_ex(self, setup) {}
    using system_ex::look_at_position;

    // Stores the arguments as they arrive and reports success, so no unit with the key has to
    // exist.
    bool look_at_unit_id(gameid::UNIT_ID id, float time, float* out) override {
        unit_looks.emplace_back(id, time, out);
        return true;
    }
    // The using declaration above keeps the base's other overloads of this name visible on the
    // probe; this override alone would hide them.
    bool look_at_position(float x, float y, float z, float time, std::int32_t raise, float* out) override {
        position_looks.push_back({x, y, z, time, raise, out});
        return true;
    }

    std::vector<std::tuple<gameid::UNIT_ID, float, float*>> unit_looks;
    struct position_look_t {
        float x, y, z, time;
        std::int32_t raise;
        float* out;
    };
    std::vector<position_look_t> position_looks;
};

// Makes start_battle build the probe in place of the usual battle. The system is published before
// it is returned, so current_system finds it.
struct camera_probe_factory_t final : Battle::factory_service_t {
    std::shared_ptr<Battle::battle_core_t> make(const Battle::setup_t& setup) override {
        auto system = orvik::pre_shared::make_shared<camera_probe_system_t>(setup);
        Battle::publish_system(system);
        return system;
    }
};

// Notes that it was told to release.
class release_probe_t final : public orvik::advancer::node_t {
public:
    // UpdateV2::node_t is a virtual base, so the most derived class has to construct it itself,
    // ahead of the advancer node.
    explicit release_probe_t(const std::shared_ptr<release_probe_t>& self)
        : orvik::UpdateV2::node_t(self), orvik::advancer::node_t(self) {}
    void advance(const orvik::inputter::state_t&) override {}
    // Counts instead of setting a flag, so that a second release would be noticed.
    void release() override { ++released; }
    int released = 0;
};

// Starts a real battle on minimal records, with the probe as its system, and uses the bridge that
// this system owns. The records must be in place and the factory installed before start_battle
// runs.
class BattleBridgeSystemTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // The terrain table may still be loaded from an earlier test; dropping it makes the battle
        // read the record put below.
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [4, 3]]})")));
        auto level = zero_record<orvik::Info::levelinf_t>();
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        files.config(R"({"0": {}})");
        orvik::btConfig::table().set_needs_load();
        Battle::FactoryService.install(std::make_shared<camera_probe_factory_t>());
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        // The cast gives null if the running battle is not the probe, and the assertion then keeps
        // the test body from running.
        system = dynamic_cast<camera_probe_system_t*>(Battle::current_system());
        ASSERT_NE(system, nullptr);
        bridge = system->bridge();
    }
    void TearDown() override {
        // Lets go of the fixture's share of the bridge before the battle that made it is ended.
        bridge.reset();
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }

    battle_data_test::record_fixture_t files;
    // Does not own the system. It is valid only while the battle runs, so it must not be used
    // after abort_battle.
    camera_probe_system_t* system = nullptr;
    std::shared_ptr<Battle::bridge_t> bridge;
};

TEST_F(BattleBridgeSystemTest, CameraRequestsGoToTheRunningBattle) {
    // The bridge adds the time of 1.5 and a null output pointer itself; the caller gives only the
    // key.
    bridge->look_at_unit(0x30000010);
    ASSERT_EQ(system->unit_looks.size(), 1u);
    EXPECT_EQ(system->unit_looks[0], std::make_tuple(0x30000010, 1.5f, static_cast<float*>(nullptr)));

    bridge->look_at_position({1.0f, 2.0f, 3.0f}, true);
    bridge->look_at_position({4.0f, 5.0f, 6.0f}, false);
    ASSERT_EQ(system->position_looks.size(), 2u);
    const auto& first = system->position_looks[0];
    EXPECT_EQ(std::make_tuple(first.x, first.y, first.z, first.time, first.out),
              std::make_tuple(1.0f, 2.0f, 3.0f, 1.5f, static_cast<float*>(nullptr)));
    EXPECT_EQ(first.raise, 0) << "the flag inverted";
    EXPECT_EQ(system->position_looks[1].raise, 1);

    // The camera's target, copied.
    auto& block = system->camera_3d()->block();
    // Gives the block a fresh target camera to fill. Of its six numbers the first three are the
    // position, and only those are expected back from focus_point.
    orvik::graphic::camera_holder_t::make_unique(block.target_camera);
    *block.target_camera = {1.0f, 2.0f, 3.0f, 0.5f, 0.25f, 9.0f};
    const auto point = bridge->focus_point();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(*point, (platform::math::vector3_t{1.0f, 2.0f, 3.0f}));
    // Moves the camera after the point was taken; the point keeps its 1.0, so a caller may hold it
    // without seeing later movement.
    block.target_camera->x = 8.0f;
    EXPECT_EQ(point->x, 1.0f);

    // The local pointer keeps the probe alive past the end of the battle, so its count can still
    // be read after the abort.
    const auto probe = orvik::pre_shared::make_shared<release_probe_t>();
    ASSERT_NE(system->advancer_container().insert(*probe), nullptr);
    bridge->release_screen();
    EXPECT_EQ(probe->released, 1);

    ASSERT_TRUE(Battle::abort_battle());
    // The fixture still holds the bridge although its battle is gone. Requests must then do
    // nothing, and the focus point is null.
    bridge->look_at_unit(1);
    EXPECT_EQ(bridge->focus_point(), nullptr) << "no battle runs";
    const int released = probe->released;  // the core's own end released it too
    bridge->release_screen();
    EXPECT_EQ(probe->released, released);
}

// Publishes highlighted entries and counts the looks that reach the camera. A token from
// hold_token suppresses them for as long as anyone owns it.
TEST_F(BattleBridgeSystemTest, AHighlightedUnitTurnsTheCameraUnlessAHoldTokenLives) {
    orvik::UI::observables_t& observables = *bridge->observables();
    const auto pointing_at = [](std::int32_t key) { return orvik::UI::hot_inf_t(Data::VALET_ID(key), pet); };
    observables.publish(pointing_at(0x35000001));
    ASSERT_EQ(system->unit_looks.size(), 1u);
    EXPECT_EQ(std::get<0>(system->unit_looks[0]), 0x35000001);
    EXPECT_EQ(std::get<1>(system->unit_looks[0]), 1.5f);
    // This entry carries only a text and no unit key, so the count stays at one.
    observables.publish(orvik::UI::hot_inf_t(orvik::shared_wstring_t(std::u16string_view(u"help"))));
    EXPECT_EQ(system->unit_looks.size(), 1u) << "an entry without a unit";

    std::shared_ptr<std::int32_t> hold = bridge->hold_token();
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(*hold, 1);
    std::shared_ptr<std::int32_t> again = bridge->hold_token();
    EXPECT_EQ(again, hold) << "one token while any holder keeps it";
    observables.publish(pointing_at(0x35000002));
    EXPECT_EQ(system->unit_looks.size(), 1u) << "held";

    hold.reset();
    observables.publish(pointing_at(0x35000003));
    EXPECT_EQ(system->unit_looks.size(), 1u) << "still held by the second holder";
    // A weak pointer watches the token without owning it. Its expiry after the last holder lets go
    // proves that the bridge keeps no owning pointer of its own, which would hold the camera for
    // good.
    const std::weak_ptr<std::int32_t> old = again;
    again.reset();
    EXPECT_TRUE(old.expired());
    observables.publish(pointing_at(0x35000004));
    ASSERT_EQ(system->unit_looks.size(), 2u);
    // The entries published during the hold are not made up for: the second look is for
    // 0x35000004, not for 2 or 3.
    EXPECT_EQ(std::get<0>(system->unit_looks[1]), 0x35000004);
    const std::shared_ptr<std::int32_t> fresh = bridge->hold_token();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(*fresh, 1);
}

}  // namespace
