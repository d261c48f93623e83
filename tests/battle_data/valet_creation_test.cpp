// Making valets and fusing them, over record tables of the test's own and,
// where the story script answers, a real script host running a tiny chunk.
#include "data/valet_creation.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "battle_data/record_fixture.h"
#include "graphics/program_start.h"
#include "olib/shell_services.h"
#include "program/program_services.h"
#include "data/battle_data_host_adapter.h"
#include "data/battle_texts.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "script/battle_data_host.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace {

using namespace orvik::Data;
using orvik::random_t;
using orvik::Info::raceinf_t;
using orvik::Info::Master::masterinf_t;
using orvik::Info::Passive::EFFICACY_ID;
using orvik::Info::Passive::passiveinf_t;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

// The race ids tie the tables below together: the mastery, synthesis and text records and one
// passive record refer to races by these numbers, so a changed id must also be changed in the JSON
// text keys "20" and "22".
constexpr gameid::RACE_ID base_race = 20;
constexpr gameid::RACE_ID material_race = 21;
constexpr gameid::RACE_ID result_race = 22;   // base_race with material_race
constexpr gameid::RACE_ID handing_race = 23;  // every unit of it hands its own passive on
constexpr gameid::RACE_ID bare_race = 24;     // a valet race without a mastery record

// Own and rare passive keys that only the mastery records name. They have no passive record, so no
// efficacy of theirs can sway a fusion; the four keys further down do have one.
constexpr std::int32_t base_own = 0x28600001;
constexpr std::int32_t base_rare = 0x28600002;
constexpr std::int32_t material_own = 0x28600003;
constexpr std::int32_t result_own = 0x28600004;
constexpr std::int32_t result_rare = 0x28600005;
constexpr std::int32_t handing_own = 0x28600006;

// Own passives with one efficacy each.
constexpr std::int32_t keeps_race = 0x28500001;     // 42
constexpr std::int32_t hands_on = 0x28500002;       // 43
constexpr std::int32_t bonus = 0x28500003;          // 44: 1, 2, 3, 4
constexpr std::int32_t not_material = 0x28500004;   // 59

// Which race holds a skill decides what a fusion does with it: one that the result race also has
// is not stored as inherited, while one that only a parent has is.
constexpr gameid::SKILL_ID base_skill = 0x20000001;      // base race; the result race from level 5
constexpr gameid::SKILL_ID material_skill = 0x20000002;  // material race only
constexpr gameid::SKILL_ID result_skill = 0x20000003;    // result race, from level 1
constexpr gameid::SKILL_ID idle_skill = 0x20000004;      // result race, rate 0
constexpr gameid::ITEM_ID charm = 0x13000001;

raceinf_t race(gameid::RACE_ID id, std::int32_t element) {
    raceinf_t r = zero_record<raceinf_t>();
    r.id = id;
    r.element = element;
    r.flags = 0x04;
    return r;
}

// Builds a mastery record; a rare key of 0 means the race has no rare passive. The skills fill the
// record's slots from the front and the rest stay zero, so the list must not be longer than the
// record's own array. Each skill reads as skill, lowest level, level limit, rate in percent.
masterinf_t mastery(gameid::RACE_ID id, std::uint32_t own, std::uint32_t rare,
                    std::vector<orvik::Info::Master::master_skill_t> skills) {
    masterinf_t m = zero_record<masterinf_t>();
    m.id = id;
    m.own_passive = own;
    m.rare_passive = rare;
    for (std::size_t i = 0; i < skills.size(); ++i) m.skills[i] = skills[i];
    return m;
}

// The owner is either a passive key or a race id: the fixture passes handing_race here, which
// gives the efficacy to every unit of that race whatever its own passive is.
passiveinf_t passive(std::int32_t owner, EFFICACY_ID efficacy, std::int32_t a = 0, std::int32_t b = 0,
                     std::int32_t c = 0, std::int32_t d = 0) {
    passiveinf_t p = zero_record<passiveinf_t>();
    p.owner = owner;
    p.efficacy = efficacy;
    p.a = a;
    p.b = b;
    p.c = c;
    p.d = d;
    return p;
}

orvik::Info::iteminf_t item(gameid::ITEM_ID id) {
    auto r = zero_record<orvik::Info::iteminf_t>();
    r.id = id;
    return r;
}

// Wraps the free reload function in an object with a set_needs_load member, so that f.reload can
// take the text table just as it takes the others.
struct bt_text_table_t {
    void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
} bt_text_table;

// The story script's side, as small as the tests need.
const char* const story_chunk = R"(
individual_calls = 0
function GetIndividualParam()
  individual_calls = individual_calls + 1
  return {5, 6, 7, 8}
end
function GetHeredityParam(base, material, bonus)
  heredity_args = table.concat(base, ",") .. "|" .. table.concat(material, ",") .. "|" .. table.concat(bonus, ",")
  return {base[1] + material[1], 2, 3, bonus[4]}
end
function CheckKotodama()
  seen_stage = GetVar("StageId")
  if kotodama_fails then error("no words today") end
  return kotodama_answer
end
kotodama_answer = 42
)";

// Gives each test the same small world: five races, their masteries, passives, fusions, level
// thresholds and names, with an empty configuration and no units. A script host is not part of it;
// a test that needs the story's answers calls story(), and the others run without one.
class ValetCreationTest : public ::testing::Test {
protected:
    ValetCreationTest() {
        f.put("btRace", std::vector {race(base_race, 1), race(material_race, 2), race(result_race, 4),
                                     race(handing_race, 3), race(bare_race, 5)});
        f.reload(orvik::Info::race_table());
        // The result race covers three cases for the preview: a skill usable from level 1, one
        // that needs level 5, and one with rate 0. Only base_race and result_race have a rare
        // passive, and bare_race is left out on purpose.
        f.put("btMaster",
              std::vector {mastery(base_race, base_own, base_rare, {{base_skill, 1, 99, 100}}),
                           mastery(material_race, material_own, 0, {{material_skill, 3, 50, 40}}),
                           mastery(result_race, result_own, result_rare,
                                   {{result_skill, 1, 99, 100}, {base_skill, 5, 99, 100}, {idle_skill, 1, 99, 0}}),
                           mastery(handing_race, handing_own, 0, {})});
        f.reload(orvik::Info::master_table());
        // The first record belongs to a race and the rest to passive keys. Only the bonus record
        // carries values, 1 to 4, all different so that a mixed-up order would show in the sums.
        f.put("btPassive",
              std::vector {passive(handing_race, EFFICACY_ID::fusion_material_passive),
                           passive(keeps_race, EFFICACY_ID::fusion_keeps_race),
                           passive(hands_on, EFFICACY_ID::fusion_material_passive),
                           passive(bonus, EFFICACY_ID::heredity_bonus, 1, 2, 3, 4),
                           passive(not_material, EFFICACY_ID::not_fusion_material)});
        f.reload(orvik::Info::Passive::passive_table());
        // The pair is stored with the material's race first, while the tests fuse with base_race
        // as the base, so the lookup has to match it the other way round.
        auto pair = zero_record<orvik::Info::synthesisinf_t>();
        pair.first = material_race;  // either order finds it
        pair.second = base_race;
        pair.result = result_race;
        // The result stays 0 from the zeroed record, which stands for a pair that is listed but
        // leaves the base's race as it is.
        auto no_change = zero_record<orvik::Info::synthesisinf_t>();
        no_change.first = base_race;
        no_change.second = handing_race;
        f.put("btSynthesis", std::vector {pair, no_change});
        f.reload(orvik::Info::synthesis_table());
        // Experience thresholds by level: 0 is raw level 1, 100 reaches 2, 150 reaches 3 and 200
        // reaches 4. The tests pick 101, 150 and 200 so that the parents and their mean fall into
        // three different bands.
        f.put_levels({0, 0, 100, 150, 200, 300, 1000});
        f.put_bytes("btText", orvik::binvalue::json_to_document(
                                  nlohmann::json::parse(R"({"2": {"22": "Chimera", "20": "Wisp"}})")));
        f.reload(bt_text_table);
        config(R"({"0": {}})");
        reset_units();
    }
    // Undoes what outlives the fixture object: the script host, the unit registry and the loaded
    // configuration. It also runs after tests that never made a host or have already destroyed it.
    // Marking the configuration stale keeps this test's values from being read by the next one.
    ~ValetCreationTest() override {
        DestroyScriptHost();
        reset_units();
        orvik::btConfig::table().set_needs_load();
    }

    // Replaces the whole configuration instead of adding to it, and marks the table stale so the
    // next read sees the new text. A test can therefore switch in the middle: {"0": {}} after
    // {"2": {"1": 100}} leaves no rare chance at all.
    void config(const char* json) {
        f.config(json);
        orvik::btConfig::table().set_needs_load();
    }

    // A script host whose story functions are the chunk's.
    lua_State* story() {
        // The returned state belongs to the host, so the caller must not close it, and it is dead
        // once DestroyScriptHost has run. The chunk is checked with EXPECT because gtest's ASSERT
        // macros only work in functions that return void.
        CreateScriptHost();
        lua_State* L = GetScriptHost()->state;
        EXPECT_EQ(luaL_dostring(L, story_chunk), 0);
        return L;
    }
    // Reads a global as text. The string is copied before the pop, since Lua guarantees the
    // pointer only while the value is on the stack. Numbers come back as their digits; nil and
    // other values without a text form give "(nil)".
    static std::string global_text(lua_State* L, const char* name) {
        lua_getglobal(L, name);
        const char* s = lua_tostring(L, -1);
        std::string v = s ? s : "(nil)";
        lua_pop(L, 1);
        return v;
    }

    // A registered valet with the fields the fusion reads.
    static std::shared_ptr<valet_t> valet(gameid::RACE_ID of_race, std::int32_t own = 0, std::int32_t experience = 0,
                                          std::uint32_t word = 0) {
        // The inherited parameters sum to 1, which raw level 1 just satisfies, so a valet made
        // with no experience passes the fusion's level check unless a test raises the sum.
        // Registering comes last, when the fields are set, and lets the calls that take ids find
        // the valet.
        auto v = orvik::pre_shared::make_shared<valet_t>(of_race);
        v->own_passive_key = own;
        v->extra_skill = empty_skill_entry();
        v->extra_skill.source = 2;
        v->random_word = word;
        v->heredity_params = {1, 0, 0, 0};
        (void)set_experience(*v, experience);
        register_valet(next_valet_id(), v);
        return v;
    }

    record_fixture_t f;
};

TEST_F(ValetCreationTest, ANewValetHasOneInheritedParameterAndTheScriptsOwnOnes) {
    config(R"({"0": {"72": 0.5}})");
    lua_State* L = story();
    // Collects the slots that held the 1 over all forty valets. A fixed slot would leave a single
    // entry; with an even draw among four, forty equal picks are practically impossible.
    std::set<std::size_t> slots;
    for (int i = 0; i < 40; ++i) {
        const std::shared_ptr<valet_t> v = add_valet(base_race, 1);
        ASSERT_NE(v, nullptr);
        std::int32_t ones = 0;
        for (std::size_t s = 0; s < 4; ++s) {
            if (v->heredity_params[s] == 1) slots.insert(s);
            ones += v->heredity_params[s];
        }
        EXPECT_EQ(ones, 1);
        EXPECT_EQ(v->individual_params, (param4_t {5, 6, 7, 8}));
        // Serials run on without gaps, the first valet taking the counter's start plus one. This
        // depends on the units having been reset before the test.
        EXPECT_EQ(v->serial, serial_counter_start + 1 + static_cast<std::uint64_t>(i));
        EXPECT_EQ(v->own_passive_key, base_own) << "no rare chance configured";
        // A new valet's extra skill is an empty entry: no skill, and level bounds at the ends of
        // the 16-bit range so that they exclude nothing. Its rate is the 0.5 configured at the top
        // of the test.
        EXPECT_EQ(v->extra_skill.skill, 0);
        EXPECT_EQ(v->extra_skill.min_level, -32768);
        EXPECT_EQ(v->extra_skill.level_limit, 32767);
        EXPECT_EQ(v->extra_skill.rate, 0.5);
        EXPECT_EQ(v->extra_skill.source, 2);
        EXPECT_TRUE(v->custom_name.empty());
    }
    // One call per valet, so the script is asked anew each time and its first answer is not
    // reused.
    EXPECT_EQ(global_text(L, "individual_calls"), "40");
    EXPECT_GT(slots.size(), 1u) << "the slot is drawn";

    // From here on L points to a closed state and must not be used. Creation still succeeds
    // without a host, only with zeros for the parameters the script would have given.
    DestroyScriptHost();
    const std::shared_ptr<valet_t> without_script = add_valet(bare_race, 1);
    EXPECT_EQ(without_script->individual_params, (param4_t {}));
    EXPECT_EQ(without_script->own_passive_key, 0) << "no mastery record";
}

TEST_F(ValetCreationTest, TheRarePassiveComesWithItsChanceOnly) {
    // The chance is a percentage: 100 has to give the rare passive on every try, and a
    // configuration without the entry has to give the race's own one on every try.
    config(R"({"2": {"1": 100}})");
    for (int i = 0; i < 20; ++i) {
        random_t engine;
        EXPECT_EQ(pick_own_passive(engine, base_race), base_rare);
    }
    config(R"({"0": {}})");
    for (int i = 0; i < 20; ++i) {
        random_t engine;
        EXPECT_EQ(pick_own_passive(engine, base_race), base_own);
    }
    config(R"({"2": {"1": 50}})");
    random_t engine(0x12345678ABCDEFull);
    // The copy is taken before the call, so its next uniform() is the very number the function
    // draws. With a chance of 50 the rare passive is expected exactly when that number lies below
    // 0.5.
    random_t copy = engine;
    EXPECT_EQ(pick_own_passive(engine, base_race), copy.uniform() < 0.5 ? base_rare : base_own);
    // An unchanged state shows that the engine was not touched. A needless draw would shift every
    // later number taken from the same engine.
    random_t untouched(77);
    EXPECT_EQ(pick_own_passive(untouched, material_race), material_own) << "no rare passive: no draw";
    EXPECT_EQ(untouched.state(), 77u);
    EXPECT_EQ(pick_own_passive(untouched, bare_race), 0);
}

TEST_F(ValetCreationTest, FusionChecksComeInTheirOrder) {
    const auto low = valet(base_race);  // raw level 1, heredity sum 1
    // Lifts the sum to 2 while the raw level stays 1, so this valet fails the level check as a
    // base.
    low->heredity_params = {1, 1, 0, 0};
    const auto refused = valet(material_race, not_material);
    const auto a = valet(base_race, 0, 150);
    const auto b = valet(material_race, 0, 100);
    struct case_t {
        valet_t* base;
        valet_t* material;
        gameid::SKILL_ID skill;
        std::int32_t code;
    } cases[] = {
        {refused.get(), refused.get(), 0, 254},  // not a material, before the same valet
        {low.get(), low.get(), 0, 252},          // the same valet, before the level
        {low.get(), b.get(), 0, 253},            // raw level 1 below heredity 2
        {low.get(), b.get(), 0x2000FFFF, 253},   // the level before the skill
        {a.get(), b.get(), 0x2000FFFF, 255},     // neither holds the skill
        {a.get(), b.get(), material_skill, 0},
        {a.get(), b.get(), base_skill, 0},
        {a.get(), b.get(), 0, 0},
        {a.get(), refused.get(), base_skill, 254},
    };
    // Several rows break two rules at once, and the code returned shows which is tested first: the
    // material's passive (254), then the same valet (252), then the level (253), then the skill
    // (255). Skill 0 asks for no inheritance and passes.
    for (const case_t& c : cases) {
        EXPECT_EQ(check_synthesis_skill(*c.base, *c.material, c.skill), c.code) << c.skill;
    }
    EXPECT_EQ(check_synthesis(*a, *b), 0);

    // The same checks reached through the script's interface, which takes ids. An id that no unit
    // has is answered with false, and a refused synthesize returns 0 where a successful one gives
    // the base's id.
    InstallBattleDataHost();
    EXPECT_TRUE(BattleDataHost->can_synthesize(a->id(), b->id(), material_skill));
    EXPECT_FALSE(BattleDataHost->can_synthesize(a->id(), b->id(), 0x2000FFFF));
    EXPECT_FALSE(BattleDataHost->can_synthesize(a->id(), 0x35000999, 0));
    EXPECT_EQ(BattleDataHost->synthesize(low->id(), b->id(), 0), 0);
    EXPECT_NE(find_valet(b->id()), nullptr) << "a refused fusion changes nothing";
    BattleDataHost.uninstall();
}

TEST_F(ValetCreationTest, ThePreviewTakesTheRaceTheMeanExperienceAndTheResultRacesSkills) {
    // The experiences add up to 301, whose half is cut to 150. The two words combine by exclusive
    // or: 0x0F0F0000 with 0x00FF00FF gives 0x0FF000FF.
    const auto a = valet(base_race, 0, 101, 0x0F0F0000);
    const auto b = valet(material_race, 0, 200, 0x00FF00FF);
    const synthesized_t r(a, b);
    EXPECT_EQ(r.race, result_race);
    EXPECT_EQ(r.element, 4);
    EXPECT_EQ(std::u16string(r.name.view()), u"Chimera");
    const level_result_t expected = levels_for_experience(*a, 150);
    EXPECT_EQ(r.levels.experience, 150);
    EXPECT_EQ(r.levels.raw_level, expected.raw_level);
    // Guards the comparison above: if 150 shared a level with 101 or 200, a preview that simply
    // took one parent's experience would pass unnoticed.
    EXPECT_NE(r.levels.raw_level, levels_for_experience(*a, 101).raw_level) << "the bands tell them apart";
    EXPECT_NE(r.levels.raw_level, levels_for_experience(*a, 200).raw_level);
    EXPECT_EQ(r.random_mix, 0x0FF000FFu);
    EXPECT_EQ(r.heredity_cap, 2);
    EXPECT_EQ(r.base.shared, a);
    EXPECT_EQ(r.material.valet, b.get());

    // The view keeps the order of the result race's mastery record and lists skills that can't be
    // used yet, marking them instead of leaving them out.
    ASSERT_EQ(r.skills.size(), 3u);
    ASSERT_EQ(r.skill_view.size(), 3u);
    EXPECT_EQ(r.skill_view[0].entry.skill, result_skill);
    EXPECT_TRUE(r.skill_view[0].usable);
    EXPECT_FALSE(r.skill_view[1].usable) << "from level 5";
    EXPECT_FALSE(r.skill_view[2].usable) << "rate 0";

    // A base with an efficacy-42 passive keeps its race; a custom name stays.
    const auto keeper = valet(base_race, keeps_race, 101);
    // b can serve again as the material because building a preview changes neither parent; only
    // synthesize does.
    keeper->custom_name = orvik::shared_wstring_t(u"Pip");
    const synthesized_t kept(keeper, b);
    EXPECT_EQ(kept.race, base_race);
    EXPECT_EQ(kept.element, 1);
    EXPECT_EQ(std::u16string(kept.name.view()), u"Pip");
    // A table record whose result is 0 changes nothing either.
    EXPECT_EQ(synthesized_t(a, valet(handing_race)).race, base_race);
}

TEST_F(ValetCreationTest, TheMeanOfTwoLargeExperiencesDoesNotOverflow) {
    const auto a = valet(base_race);
    const auto b = valet(material_race);
    // Written straight into the state and not through set_experience, so the preview gets exactly
    // these numbers. Their sum, 4294967292, doesn't fit in 32 signed bits, though its half,
    // 2147483646, does.
    a->level_state.experience = 2147483647;
    b->level_state.experience = 2147483645;
    EXPECT_EQ(synthesized_t(a, b).levels.raw_level, levels_for_experience(*a, 2147483646).raw_level);
    // The sum is -2147483651 and its half -1073741825.5, which becomes -1073741825; rounding down
    // would give -1073741826. The expected value passes through levels_for_experience too, so any
    // adjustment made there applies to both sides.
    a->level_state.experience = -2147483647 - 1;
    b->level_state.experience = -3;
    const synthesized_t low(a, b);
    EXPECT_EQ(low.levels.experience, levels_for_experience(*a, -1073741825).experience) << "truncated toward 0";
}

TEST_F(ValetCreationTest, CandidatesAndBonusesComeFromBothParents) {
    struct case_t {
        gameid::RACE_ID base_race_id;
        std::int32_t base_own_key;
        gameid::RACE_ID material_race_id;
        std::int32_t material_own_key;
        std::vector<std::int32_t> candidates;
    } cases[] = {
        // The result race's own and rare passives, then both parents'; no repeats.
        {base_race, result_own, material_race, material_own, {result_own, result_rare, material_own}},
        {base_race, 0, material_race, 0, {result_own, result_rare}},
        // A material that hands its own passive on gives just that one.
        {base_race, base_own, material_race, hands_on, {hands_on}},
        // ... and without one of its own, its race's.
        {base_race, base_own, handing_race, 0, {handing_own}},
    };
    // The first row has four sources but three results, because the base's own passive equals the
    // result race's. In the second the parents' zero keys add nothing. In the last, the race
    // record 23 triggers the hand-on and, with no own key on the material, the mastery record
    // supplies handing_own.
    for (const case_t& c : cases) {
        const auto a = valet(c.base_race_id, c.base_own_key);
        const auto b = valet(c.material_race_id, c.material_own_key);
        EXPECT_EQ(synthesized_t(a, b).passive_candidates, c.candidates) << c.base_own_key << " " << c.material_own_key;
    }

    const auto a = valet(base_race, bonus);
    const auto b = valet(material_race, bonus);
    // Both parents hold the bonus passive, so 1, 2, 3, 4 counts twice; with an ordinary material
    // it counts once.
    EXPECT_EQ(synthesized_t(a, b).heredity_bonus, (param4_t {2, 4, 6, 8}));
    EXPECT_EQ(synthesized_t(a, valet(material_race)).heredity_bonus, (param4_t {1, 2, 3, 4}));
    config(R"({"0": {"57": 1}})");
    EXPECT_EQ(synthesized_t(a, b).heredity_cap, 1);
}

TEST_F(ValetCreationTest, AnInheritedSkillIsKeptOnlyWhenTheResultRaceLacksIt) {
    const auto a = valet(base_race, 0, 101);
    const auto b = valet(material_race, 0, 200);
    const synthesized_t r(a, b);

    // with_skill returns a new preview and leaves r as it was, which is why r can still be
    // compared against afterwards. The result race has this skill only from level 5, above the
    // level reached here, yet that is enough to keep it from being stored as inherited.
    const synthesized_t already = r.with_skill(find_inheritable_skill(*a, *b, base_skill));
    EXPECT_EQ(already.chosen_skill, base_skill);
    EXPECT_EQ(already.inherited.skill, 0) << "the result race has it";
    EXPECT_EQ(already.skill_view.size(), r.skill_view.size());

    const skill_entry_t entry = find_inheritable_skill(*a, *b, material_skill);
    EXPECT_EQ(entry.min_level, 3);
    const synthesized_t added = r.with_skill(entry);
    // The entry is taken from the material race's mastery record {3, 50, 40}: from level 3, limit
    // 50, and 40 percent turned into the rate 0.4, compared with a tolerance because it is a
    // floating-point value.
    EXPECT_EQ(added.inherited.skill, material_skill);
    EXPECT_EQ(added.inherited.min_level, 3);
    EXPECT_EQ(added.inherited.level_limit, 50);
    EXPECT_EQ(added.inherited.source, 2);
    EXPECT_NEAR(added.inherited.rate, 0.4, 1e-6);
    // The inherited skill is appended after the race's own. It is usable at once, as 150
    // experience reaches level 3, the lowest level it asks for.
    ASSERT_EQ(added.skill_view.size(), r.skill_view.size() + 1);
    EXPECT_EQ(added.skill_view.back().entry.skill, material_skill);
    EXPECT_TRUE(added.skill_view.back().usable);

    // Asking for nothing and asking for a skill neither parent has both give an empty entry, so
    // callers tell a missing skill by its id of 0.
    EXPECT_EQ(find_inheritable_skill(*a, *b, 0).skill, 0);
    EXPECT_EQ(find_inheritable_skill(*a, *b, 0x2000FFFF).skill, 0);

    // Applied: the base ends without an extra skill.
    (void)synthesize(*a, already);
    EXPECT_EQ(a->extra_skill.skill, 0);
    EXPECT_EQ(a->extra_skill.source, 2);
}

TEST_F(ValetCreationTest, TheFusionPickDependsOnlyOnTheParentsWords) {
    // Two candidates: the result race's own and rare passives.
    std::set<std::int32_t> picked;
    // The parents' upper bits cancel out, so the two words combine to exactly mix: 0xA5A50005 with
    // 0xA5A50000 gives 5. The second pair reaches the same mix from plain mix and 0.
    for (std::uint32_t mix = 0; mix < 8; ++mix) {
        const auto a = valet(base_race, result_own, 0, 0xA5A50000 ^ mix);
        const auto b = valet(material_race, result_rare, 0, 0xA5A50000);
        const synthesized_t r(a, b);
        ASSERT_EQ(r.passive_candidates, (std::vector<std::int32_t> {result_own, result_rare}));
        // Repeats the pick by hand: the engine's seed has a fixed upper half and the mix as its
        // lower half, and the first number, modulo the count of candidates, is the index. Changing
        // the seed or the candidates' order changes which passive a given pair of valets yields.
        random_t pick((std::uint64_t {0x0139408D} << 32) | mix);
        const std::int32_t expected = r.passive_candidates[pick.next() % 2];
        // The same words give the same pick, whatever the valets.
        const auto c = valet(base_race, 0, 500, mix);
        const auto d = valet(material_race, 0, 0, 0);
        const synthesized_t other(c, d);
        (void)synthesize(*a, r);
        (void)synthesize(*c, other);
        EXPECT_EQ(a->own_passive_key, expected) << mix;
        EXPECT_EQ(c->own_passive_key, expected) << mix;
        picked.insert(expected);
    }
    // Without this the loop would also pass if every mix led to the same candidate.
    EXPECT_EQ(picked.size(), 2u) << "both can come up";

    // One candidate is taken as it is; none gives 0.
    const auto single = valet(base_race, base_own, 0, 1);
    (void)synthesize(*single, synthesized_t(single, valet(material_race, hands_on, 0, 2)));
    EXPECT_EQ(single->own_passive_key, hands_on);
    const auto bare = valet(bare_race, 0, 0, 3);
    const synthesized_t nothing(bare, valet(bare_race, 0, 0, 4));
    ASSERT_TRUE(nothing.passive_candidates.empty());
    // Set only after the preview was made, so it is not among the candidates. The fusion must
    // overwrite it with 0 rather than leave the old passive in place.
    bare->own_passive_key = base_own;
    (void)synthesize(*bare, nothing);
    EXPECT_EQ(bare->own_passive_key, 0);
}

TEST_F(ValetCreationTest, ApplyingAFusionRemakesTheBaseAndConsumesTheMaterial) {
    lua_State* L = story();
    const auto a = valet(base_race, bonus, 101, 11);
    const auto b = valet(material_race, 0, 200, 22);
    // Distinct values in both parents let the script's argument text show that base, material and
    // bonus arrive in that order. The chunk then answers {3 + 4, 2, 3, 4}, whose last number is
    // the bonus's fourth, and the new sum is 16.
    a->heredity_params = {3, 0, 1, 0};
    b->heredity_params = {4, 1, 0, 0};
    // The material is put in the party and given the only charm in stock, so that consuming it has
    // to clear up in three places: the registry, the party and the stock's count of lent items.
    ASSERT_TRUE(add_party(b->id()));
    stock().assign(charm, 1);
    ASSERT_NE(b->carried().push(item(charm)), orvik::Data::carry_on_items_t::npos);
    int notified = 0;
    const auto token = a->subscribe([&notified](const gameid::RACE_ID&) { ++notified; }, nullptr);

    const synthesized_t r = synthesized_t(a, b).with_skill(find_inheritable_skill(*a, *b, material_skill));
    const synthesis_record_t record = synthesize(*a, r);

    // The record holds summaries from before the change: the old race and the old sum 3 + 1 = 4,
    // although the base itself already shows the new values by now.
    EXPECT_EQ(record.before.race, base_race);
    EXPECT_EQ(record.before.heredity_sum, 4);
    EXPECT_EQ(record.material.race, material_race);
    EXPECT_EQ(record.base, a);
    EXPECT_EQ(a->race, result_race);
    EXPECT_EQ(a->level_state.experience, 150);
    EXPECT_EQ(a->extra_skill.skill, material_skill);
    EXPECT_EQ(a->individual_params, (param4_t {5, 6, 7, 8}));
    EXPECT_EQ(global_text(L, "heredity_args"), "3,0,1,0|4,1,0,0|1,2,3,4");
    EXPECT_EQ(a->heredity_params, (param4_t {7, 2, 3, 4}));
    EXPECT_EQ(make_valet_summary(*a).heredity_sum, 16);
    EXPECT_EQ(find_valet(b->id()), nullptr);
    EXPECT_TRUE(party().empty());
    EXPECT_EQ(stock().find(charm)->lent, 0) << "the material's copy went back";
    EXPECT_GE(notified, 1) << "the base was refreshed";
    // The cached passives belonged to the old race and the old own passive, so a cache kept here
    // would answer for a valet that no longer exists in that form.
    EXPECT_EQ(a->passive_cache, nullptr);
    (void)token;

    // The script's fusion in one call.
    const auto c = valet(base_race, 0, 0);
    const auto d = valet(material_race, 0, 0);
    // Both valets are at raw level 1 while the skill starts at level 3. Inheriting looks only at
    // whether a parent's race has the skill, not at whether the parent could use it yet.
    EXPECT_EQ(synthesize_by_id(c->id(), d->id(), material_skill), c->id());
    EXPECT_EQ(c->extra_skill.skill, material_skill);
    EXPECT_EQ(find_valet(d->id()), nullptr);
    EXPECT_EQ(synthesize_by_id(c->id(), 1, 0), 0) << "a human is no material";
    EXPECT_EQ(synthesize_by_id(c->id(), c->id(), 0), 0);
}

TEST_F(ValetCreationTest, WithoutAScriptTheParametersAreZero) {
    const auto a = valet(base_race, 0, 0);
    // Ones are set beforehand so that the zeros checked below must have been written by the fusion
    // and are not just left over.
    a->individual_params = {1, 1, 1, 1};
    (void)synthesize(*a, synthesized_t(a, valet(material_race)));
    EXPECT_EQ(a->individual_params, (param4_t {}));
    EXPECT_EQ(a->heredity_params, (param4_t {}));
    EXPECT_EQ(get_heredity_param({1, 2, 3, 4}, {1, 2, 3, 4}, {}), (param4_t {}));
}

TEST_F(ValetCreationTest, CheckKotodamaSeesTheStageInPlaceOfTheFirstOne) {
    lua_State* L = story();
    // For this one stage the function swaps StageId for another value while the script runs and
    // then restores it. seen_stage holds what the script saw, and the variable read afterwards
    // shows the restoring.
    SetScriptVar("StageId", kotodama_stage);
    EXPECT_EQ(check_kotodama_for_stage(), 42);
    EXPECT_EQ(global_text(L, "seen_stage"), std::to_string(kotodama_stage_seen));
    EXPECT_EQ(GetScriptVar("StageId"), kotodama_stage);

    ASSERT_EQ(luaL_dostring(L, "kotodama_fails = true"), 0);
    EXPECT_EQ(check_kotodama_for_stage(), 0);
    EXPECT_EQ(GetScriptVar("StageId"), kotodama_stage) << "put back after a failed call too";

    ASSERT_EQ(luaL_dostring(L, "kotodama_fails = false kotodama_answer = 'many'"), 0);
    // Any other stage is passed on as it is, so the script sees 5.
    SetScriptVar("StageId", 5);
    EXPECT_EQ(check_kotodama_for_stage(), 0) << "not a number";
    EXPECT_EQ(global_text(L, "seen_stage"), "5");
    EXPECT_EQ(GetScriptVar("StageId"), 5);

    ASSERT_EQ(luaL_dostring(L, "kotodama_answer = -7.9"), 0);
    // A fraction is cut toward zero, so -7.9 gives -7 and not -8.
    EXPECT_EQ(check_kotodama(), -7);
    ASSERT_EQ(luaL_dostring(L, "CheckKotodama = nil"), 0);
    SetScriptVar("StageId", kotodama_stage);
    EXPECT_EQ(check_kotodama_for_stage(), 0);
    EXPECT_EQ(GetScriptVar("StageId"), kotodama_stage);
}

// The questions are asked from inside a running label: a story without the
// functions, or one whose function fails, answers zeros and leaves the
// label's error count as it was, so the label goes on.
TEST_F(ValetCreationTest, AQuestionTheStoryCannotAnswerLeavesTheRunningLabelAlone) {
    lua_State* L = story();
    ASSERT_EQ(luaL_dostring(L, "GetIndividualParam = nil kotodama_fails = true"), 0);
    // Starting from 2 as well as 0 tells an untouched count from one that was reset: a call that
    // cleared the count would still pass with 0 alone.
    for (const std::int32_t before : {0, 2}) {
        ClearScriptErrorCount();
        for (std::int32_t i = 0; i < before; ++i) RaiseScriptErrorCount();
        EXPECT_EQ(get_individual_param(), (param4_t {}));
        EXPECT_EQ(check_kotodama(), 0);
        EXPECT_EQ(ScriptErrorCount(), before);
    }
    // The count lives outside the fixture's own data, so the last round's 2 is cleared here before
    // another test can see it.
    ClearScriptErrorCount();
}

TEST(ReadLuaInt4, TakesTheNumbersOfATableOfFour) {
    lua_State* L = luaL_newstate();
    struct case_t {
        const char* chunk;
        param4_t values;
    } cases[] = {
        {"return 5", {}},
        {"return nil", {}},
        {"return {1, 2}", {1, 2, 0, 0}},
        {"return {1, '2', true, 4.9}", {1, 0, 0, 4}},
        {"return {-2.7, 3, 4, 5, 6}", {-2, 3, 4, 5}},
        {"return {[2] = 8, [4] = 9}", {0, 8, 0, 9}},
        {"return {1e20, -1e20, 0/0, 2}", {2147483647, -2147483647 - 1, 0, 2}},
    };
    // In the rows above, a value that is no table gives four zeros, a missing or non-number entry
    // gives 0 in its own place, even the string '2', and a fifth entry is ignored. Fractions are
    // cut toward zero, numbers too large for 32 bits stop at the nearest limit, and a NaN gives 0.
    for (const case_t& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.chunk), 0) << c.chunk;
        // The stack was empty before the chunk, so its one result sits at index 1. Reading it
        // through -1 and through top checks that both kinds of index work, even if the function
        // pushes values while it reads.
        const int top = lua_gettop(L);
        EXPECT_EQ(read_lua_int4(L, -1), c.values) << c.chunk;
        EXPECT_EQ(read_lua_int4(L, top), c.values) << c.chunk;
        EXPECT_EQ(lua_gettop(L), top) << "the stack is left as it was";
        lua_settop(L, 0);
    }
    EXPECT_EQ(read_lua_int4(nullptr, 1), (param4_t {}));
    lua_close(L);
}

// The sample game's own story functions, as the running program calls them:
// the probe asks at the first input poll that finds the script host.
struct story_probe_t final : null_input_service_t {
    bool asked = false;
    param4_t individual {};
    param4_t heredity {};
    // Starts at -1, which neither expected answer equals, so a question that was never asked can't
    // look like a right one.
    std::int32_t kotodama_first_stage = -1;
    std::int32_t kotodama_other_stage = -1;
    std::int32_t stage_after = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        // While no script host exists yet, asked stays false and the next poll tries again; once
        // it has asked, later frames skip the questions.
        if (asked || !GetScriptHost()) return;
        asked = true;
        individual = get_individual_param();
        heredity = get_heredity_param({1, 0, 2, 0}, {0, 3, 0, 0}, {1, 1, 1, 20});
        // The game goes on running after this poll, so its own stage is remembered and put back at
        // the end.
        const std::int32_t stage = GetScriptVar("StageId");
        SetScriptVar("StageId", kotodama_stage);
        kotodama_first_stage = check_kotodama_for_stage();
        stage_after = GetScriptVar("StageId");
        SetScriptVar("StageId", 0x31000002);
        kotodama_other_stage = check_kotodama_for_stage();
        SetScriptVar("StageId", stage);
    }
};

using ValetStoryStartupTest = DemoProgramTest;

TEST_F(ValetStoryStartupTest, TheSampleGameAnswersTheValetQuestions) {
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<story_probe_t>();
    // Installed after the program's services so that the probe is the input service in use when
    // the shell polls. The test keeps its own reference and can read the answers once ShellMain
    // has returned.
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 3;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->asked);
    for (const std::int32_t p : probe->individual) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 3);
    }
    // Slot by slot, the larger parent value plus the bonus: 1 + 1 = 2, 3 + 1 = 4, 2 + 1 = 3, and 0
    // + 20 is held at 9.
    EXPECT_EQ(probe->heredity, (param4_t {2, 4, 3, 9})) << "the better parent, the bonus, at most 9";
    EXPECT_EQ(probe->kotodama_first_stage, 1);
    EXPECT_EQ(probe->stage_after, kotodama_stage);
    EXPECT_EQ(probe->kotodama_other_stage, 0);
}

}  // namespace
