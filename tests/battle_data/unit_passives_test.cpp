/*
 * These tests load small race, passive, mastery and active tables and check what a unit derives
 * from them: its passives, its skills and the items it can equip. Passive records are collected
 * into a block, build_efficacy_map indexes that block by efficacy, and the skill functions read
 * the index together with the mastery slots. Some tests drive those steps directly with hand-made
 * blocks, others go through a valet or human whose passives are cached. Tables have to be put and
 * reloaded before a unit reads them, and the stock is emptied around each test because units draw
 * their carried items from it.
 */
#include "data/unit_passives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/pre_shared.h"

namespace {

using namespace orvik::Data;
namespace Info = orvik::Info;
using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

constexpr gameid::RACE_ID human_race = 3;
constexpr gameid::RACE_ID valet_race = 0x20000101;
constexpr gameid::ITEM_ID charm = 0x12000001;  // category 18: carried, not used up unforced
// An owner key that is no race, item or group key: a unit reaches its record only by naming the
// key, a human through its mastery record and a valet through own_passive_key.
constexpr std::int32_t own_key = 0x28100003;

Info::raceinf_t race(gameid::RACE_ID id, std::int32_t element, std::uint8_t flags) {
    Info::raceinf_t r = zero_record<Info::raceinf_t>();
    r.id = id;
    r.element = element;
    r.flags = flags;
    r.move_land = 4;
    r.jump = 2;
    return r;
}

// What a, b, c and value mean depends on the efficacy. For grants_skill, a is the skill, c the
// source tag and value the rate; for skills_by_id, a and b are two alternative skills; for
// skill_by_index, a is the index that picks between them.
passiveinf_t passive(std::int32_t owner, EFFICACY_ID efficacy, std::int32_t a = 0, std::int32_t b = 0,
                     std::int32_t c = 0, double value = 0.0) {
    passiveinf_t p = zero_record<passiveinf_t>();
    p.owner = owner;
    p.efficacy = efficacy;
    p.a = a;
    p.b = b;
    p.c = c;
    p.value = value;
    return p;
}

Info::Active::activeinf_t active(gameid::SKILL_ID id) {
    Info::Active::activeinf_t a = zero_record<Info::Active::activeinf_t>();
    a.id = id;
    return a;
}

Info::Master::masterinf_t master(gameid::RACE_ID id, std::vector<Info::Master::master_skill_t> skills,
                                 std::uint8_t flags = 0, std::uint32_t own_passive = 0) {
    Info::Master::masterinf_t m = zero_record<Info::Master::masterinf_t>();
    m.id = id;
    std::copy(skills.begin(), skills.end(), m.skills);
    m.flags = flags;
    m.own_passive = own_passive;
    return m;
}

Info::iteminf_t item(gameid::ITEM_ID id) {
    Info::iteminf_t i = zero_record<Info::iteminf_t>();
    i.id = id;
    return i;
}

// The owner keys of the unit's passives in collection order. Only neighbouring repeats are folded,
// so an owner whose records were not collected together would show up twice. efficacy_map() is
// called for its effect on passive_cache, which is dereferenced right after it.
std::vector<std::int32_t> owners_of(unit_t& unit) {
    (void)unit.efficacy_map();
    std::vector<std::int32_t> out;
    for (const static_passive_t& p : unit.passive_cache->second) {
        if (out.empty() || out.back() != p.record()->owner) out.push_back(p.record()->owner);
    }
    return out;
}

// Passive, race, mastery and active tables with one passive per owner key
// (and distractors), and an empty stock.
struct PassivesTest : testing::Test {
    // The valet member already exists when this body runs, so it is built before the tables are
    // loaded; the tests rely on its passives being gathered later, on first use.
    PassivesTest() {
        namespace owners = Info::Passive::owners;
        // The elements 1 and 3 match the two element_base records below, so each unit must pick up
        // one of them and leave the other.
        f.put("btRace", std::vector {race(human_race, 1, Info::race_equips_class_20), race(valet_race, 3, 0x04)});
        // The file order differs on purpose from the expected collection order: the valet_race
        // record stands after the every_unit ones here but is collected before them.
        f.put("btPassive",
              std::vector {passive(owners::every_human, EFFICACY_ID::critical_rate),
                           passive(owners::every_valet, EFFICACY_ID::movement_change, 1),
                           passive(owners::every_valet_2, EFFICACY_ID::critical_rate),
                           passive(owners::every_unit, EFFICACY_ID::restore_bonus),
                           passive(owners::every_unit, EFFICACY_ID::damage_bonus),
                           passive(owners::element_base + 1, EFFICACY_ID::damage_bonus),
                           passive(owners::element_base + 3, EFFICACY_ID::damage_bonus),
                           passive(valet_race, EFFICACY_ID::evasion),
                           passive(human_race, EFFICACY_ID::evasion),
                           passive(charm, EFFICACY_ID::movement_change, 2),
                           passive(own_key, EFFICACY_ID::endurance)});
        // One slot: skill 0x20000005 from level 5 up to but not including 10, at 100 percent,
        // which comes out as a rate of 1.0.
        f.put("btMaster", std::vector {master(human_race, {{0x20000005, 5, 10, 100}}, 0, own_key)});
        // The ids run downwards, so an order by record number can be told from an order by id.
        f.put("btActive", std::vector {active(0x20000009), active(0x20000007), active(0x20000005)});
        f.reload(Info::race_table());
        f.reload(Info::Passive::passive_table());
        f.reload(Info::master_table());
        f.reload(Info::Active::active_table());
        stock().restore({});
    }
    // The valet is released first because a test may leave it carrying a charm that came from the
    // stock. The stock outlives the fixture, so whatever stayed in it would reach the next test.
    ~PassivesTest() override {
        valet.reset();
        stock().restore({});
        empty_the_trash();
    }

    record_fixture_t f;
    std::shared_ptr<valet_t> valet = orvik::pre_shared::make_shared<valet_t>(valet_race);
};

TEST_F(PassivesTest, CollectedInOwnerKeyOrder) {
    namespace owners = Info::Passive::owners;
    EXPECT_EQ(owners_of(*valet), (std::vector<std::int32_t> {owners::every_valet, owners::every_valet_2, valet_race,
                                                             owners::every_unit, owners::element_base + 3}));
    // Six records from five owners: owners_of folds the two every_unit records into one entry.
    EXPECT_EQ(valet->passive_cache->second.size(), 6u);  // two of every unit
    // A human's own passive comes from its mastery record, last.
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race);
    EXPECT_EQ(owners_of(*human), (std::vector<std::int32_t> {owners::every_human, human_race, owners::every_unit,
                                                             owners::element_base + 1, own_key}));
    // The field is set directly and the passives are already cached by the call above, so
    // refresh() has to come before the next read for the new key to count.
    valet->own_passive_key = own_key;
    valet->refresh();
    EXPECT_EQ(owners_of(*valet).back(), own_key);
}

TEST_F(PassivesTest, ConsumedItemAddsNoneUntilItHoldsACopyAgain) {
    // Asks for the range anew on each call, as iterators from before a consume or refresh may no
    // longer fit the rebuilt passives.
    const auto has_charm = [&] {
        const auto [first, last] = valet->passives_of(EFFICACY_ID::movement_change);
        return std::any_of(first, last, [](const auto& e) { return e.second->owner == charm; });
    };
    // Two copies are needed: the valet uses up the first, and the second is what refresh() takes
    // later.
    stock().assign(charm, 2);
    ASSERT_EQ(valet->carried().push(item(charm)), 0u);
    ASSERT_EQ(valet->carried().size(), 1u);
    EXPECT_TRUE(has_charm());
    // One from the every_valet record and one from the charm; both share the efficacy, which is
    // why has_charm looks at the owner as well.
    EXPECT_EQ(std::distance(valet->passives_of(EFFICACY_ID::movement_change).first,
                            valet->passives_of(EFFICACY_ID::movement_change).second),
              2);
    // Used up: the item stays listed, consumed, and adds nothing.
    ASSERT_TRUE(valet->carried().at(0)->consume(true));
    EXPECT_TRUE(valet->carried().at(0)->consumed());
    EXPECT_FALSE(has_charm());
    // The stock's second copy lets it take one again: its passives return.
    EXPECT_TRUE(valet->carried().refresh());
    EXPECT_FALSE(valet->carried().at(0)->consumed());
    EXPECT_TRUE(has_charm());
}

TEST_F(PassivesTest, EfficacyMapKeepsCollectionOrderWithinAnEfficacy) {
    // The block is built from pointers into this vector, so all records are pushed before the
    // first address is taken; a later push_back could move them. Even owners grant skills, odd
    // ones give a damage bonus.
    std::vector<passiveinf_t> records;
    for (std::int32_t i = 0; i < 6; ++i) records.push_back(passive(i, i % 2 ? EFFICACY_ID::damage_bonus : EFFICACY_ID::grants_skill));
    passive_block_t block;
    for (const passiveinf_t& r : records) block.second.emplace_back(&r);
    // An entry without a record must be skipped: seven entries go in and six are mapped.
    block.second.emplace_back(nullptr);
    build_efficacy_map(block);
    EXPECT_EQ(block.first.size(), 6u);
    std::vector<std::int32_t> granted;
    for (auto [it, end] = block.first.equal_range(EFFICACY_ID::grants_skill); it != end; ++it) {
        granted.push_back(it->second->owner);
    }
    EXPECT_EQ(granted, (std::vector<std::int32_t> {0, 2, 4}));
}

TEST_F(PassivesTest, MasterySlotIsUsableInsideItsBandOnly) {
    // Each entry holds skill, lowest level, level limit, rate and source.
    const std::vector<skill_entry_t> base {{0x20000005, 5, 10, 1.0, skill_source_race},
                                           {0x20000007, 20, 30, 0.5, skill_source_valet},
                                           {0x20000009, 1, 99, 0.0, skill_source_race}};
    const efficacy_map_t none;
    // Levels 3 to 11 cross both edges of the 5 to 10 band: 5 is the first usable level, 9 the
    // last, and 10 is already outside.
    for (std::int32_t level = 3; level <= 11; ++level) {
        const auto skills = usable_skills(base, level, none);
        const bool band = level >= 5 && level <= 9;
        ASSERT_EQ(skills.size(), band ? 2u : 1u) << level;
        // The valet's own skill ignores the band; a rate of 0 is never usable.
        EXPECT_EQ(skills.back().first->id, 0x20000007) << level;
        EXPECT_EQ(skills.back().source, skill_source_valet);
        if (band) {
            EXPECT_EQ(skills.front().first->id, 0x20000005);
        }
    }
    // Through the unit: the mastery row of its race at its skill level.
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race);
    // The table is the same before and after; a new human's skill level simply lies below the
    // slot's 5.
    EXPECT_TRUE(human->get_skills().empty());
    human->level_state.skill_level.value = 5;
    const auto skills = human->get_skills();
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].first->id, 0x20000005);
    // first and last bound a half-open range of active records, here a single one.
    EXPECT_EQ(skills[0].last - skills[0].first, 1);
    EXPECT_DOUBLE_EQ(skills[0].rate, 1.0);
    EXPECT_TRUE(is_master_skill(*human, 0x20000005));
    EXPECT_FALSE(is_master_skill(*human, 0x20000007));
    // The level at which the slot opens, not the unit's own level.
    EXPECT_EQ(master_level(*human, 0x20000005), 5);
    EXPECT_EQ(master_level(*human, 0x20000007), no_master_level);
}

TEST_F(PassivesTest, GrantedSkillsOnceWithTheGreatestRateAndTheFirstTag) {
    const std::vector<passiveinf_t> grants {
        passive(0, EFFICACY_ID::grants_skill, 0x20000007, 0, 11, 0.5),
        passive(0, EFFICACY_ID::grants_skill, 0x20000005, 0, 12, 1.0),
        passive(0, EFFICACY_ID::grants_skill, 0x20000007, 0, 13, 0.8),
        passive(0, EFFICACY_ID::grants_skill, 0x20000009, 0, 14, 0.0),   // no rate
        passive(0, EFFICACY_ID::grants_skill, 0x20000004, 0, 15, 1.0),   // no active records
    };
    passive_block_t block;
    for (const passiveinf_t& r : grants) block.second.emplace_back(&r);
    build_efficacy_map(block);
    // The kept 0x20000005 stays; the granted part is sorted by record number
    // (0x20000007 precedes 0x20000005 in the file) and lists 0x20000005 again.
    const auto skills = usable_skills({{0x20000005, 1, 99, 0.25, skill_source_race}}, 1, block.first);
    // One kept entry plus two granted skills. The grant with rate 0 and the one without active
    // records drop out, and the two grants of 0x20000007 merge.
    ASSERT_EQ(skills.size(), 3u);
    EXPECT_EQ(skills[0].first->id, 0x20000005);
    // The grant of the same skill at 1.0 does not raise the kept entry's rate.
    EXPECT_DOUBLE_EQ(skills[0].rate, 0.25);
    EXPECT_EQ(skills[1].first->id, 0x20000007);
    // The rate 0.8 comes from the later grant while the tag 11 stays that of the first, so the two
    // values belong to different records.
    EXPECT_DOUBLE_EQ(skills[1].rate, 0.8);
    EXPECT_EQ(skills[1].source, 11);
    EXPECT_EQ(skills[2].first->id, 0x20000005);
    EXPECT_EQ(skills[2].source, 12);
}

TEST_F(PassivesTest, SkillsFromEfficacy49And50) {
    // A band and rate unlike those of a skill from passives, so the results below show which
    // source was used.
    const Info::Master::master_skill_t slot {0x20000005, 1, 99, 50};
    f.put("btMaster", std::vector {master(human_race, {slot}, Info::Master::master_skills_from_passives)});
    f.reload(Info::master_table());
    const passiveinf_t k3 = passive(0, EFFICACY_ID::skill_by_index, 3);
    const passiveinf_t k7 = passive(0, EFFICACY_ID::skill_by_index, 7);
    const passiveinf_t k0 = passive(0, EFFICACY_ID::skill_by_index, 0);
    const passiveinf_t kneg = passive(0, EFFICACY_ID::skill_by_index, -1);
    const passiveinf_t by_id_1 = passive(0, EFFICACY_ID::skills_by_id, 0x20000007, 0x20000009);
    // With a 0 as its first skill this record adds nothing when k is 0, but gives 0x2000000B when
    // k is 1. That skill has no active record, and mastery_skills lists it all the same.
    const passiveinf_t by_id_2 = passive(0, EFFICACY_ID::skills_by_id, 0, 0x2000000B);
    const auto skills_with = [](std::vector<const passiveinf_t*> passives) {
        passive_block_t block;
        for (const passiveinf_t* p : passives) block.second.emplace_back(p);
        build_efficacy_map(block);
        std::vector<gameid::SKILL_ID> out;
        for (const skill_entry_t& e : mastery_skills(human_race, block.first)) {
            out.push_back(e.skill);
            EXPECT_EQ(e.source, skill_source_race);
        }
        return out;
    };
    using skills_t = std::vector<gameid::SKILL_ID>;
    EXPECT_EQ(skills_with({&k3, &k7, &by_id_1, &by_id_2}), (skills_t {0x20000009, 0x2000000B}));  // k = 1: B
    EXPECT_EQ(skills_with({&k3, &k0, &by_id_1, &by_id_2}), (skills_t {0x20000007}));              // k = 0: A
    EXPECT_EQ(skills_with({&kneg, &by_id_1}), (skills_t {0x20000005}));  // k below 0: the mastery slots
    EXPECT_EQ(skills_with({&k0, &by_id_2}), (skills_t {0x20000005}));    // nothing granted: the slots
    EXPECT_EQ(skills_with({&by_id_1}), (skills_t {0x20000005}));         // no efficacy 49
    passive_block_t block;
    block.second.emplace_back(&k3);
    block.second.emplace_back(&by_id_1);
    build_efficacy_map(block);
    const auto entries = mastery_skills(human_race, block.first);
    ASSERT_EQ(entries.size(), 1u);
    // Skills taken from passives are open at all levels with rate 1.0; the slot's 1 to 99 band and
    // 50 percent do not carry over.
    EXPECT_EQ(entries[0].min_level, skill_level_lowest);
    EXPECT_EQ(entries[0].level_limit, skill_level_unbounded);
    EXPECT_DOUBLE_EQ(entries[0].rate, 1.0);
    // The slots' percent rate, and no list without a mastery record.
    EXPECT_DOUBLE_EQ(mastery_skills(human_race, {}).at(0).rate, 0.5);
    // The passives alone are not enough: the flag that lets them replace the slots sits in the
    // mastery record, which this race lacks.
    EXPECT_TRUE(mastery_skills(valet_race, block.first).empty());
}

TEST_F(PassivesTest, ExtraSkillAndHasActive) {
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race);
    EXPECT_FALSE(human->set_extra_skill(0, 0x20000007, 1, 1.0));
    // True although a new human's skill level is below the slot's 5: has_active ignores the level
    // band, unlike get_skills.
    EXPECT_TRUE(human->has_active(0x20000005));
    EXPECT_FALSE(human->has_active(0x20000007));
    EXPECT_FALSE(human->has_active(0));

    // A valet has only slot 0; another index is refused and leaves the entry untouched.
    EXPECT_FALSE(valet->set_extra_skill(1, 0x20000007, 1, 1.0));
    EXPECT_EQ(valet->extra_skill.skill, 0);
    EXPECT_FALSE(valet->has_active(0x20000007));
    EXPECT_TRUE(valet->set_extra_skill(0, 0x20000007, 0, 0.75));
    // A lowest level of 0 is raised to 1.
    EXPECT_EQ(valet->extra_skill.min_level, 1);
    EXPECT_EQ(valet->extra_skill.level_limit, skill_level_unbounded);
    EXPECT_EQ(valet->extra_skill.source, skill_source_valet);
    EXPECT_TRUE(valet->has_active(0x20000007));
    EXPECT_TRUE(valet->set_extra_skill(0, 0x20000007, 40000, 0.75));
    // 40000 is cut to the largest signed 16-bit value instead of wrapping to a negative level.
    EXPECT_EQ(valet->extra_skill.min_level, 32767);
    // The valet's race has no mastery record: its own skill is its only one,
    // usable at any level.
    const auto base = valet->base_skills(valet->efficacy_map());
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].skill, 0x20000007);
    const auto skills = valet->get_skills();
    // Listed even though its lowest level is now 32767, because a skill from skill_source_valet
    // skips the band check.
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_DOUBLE_EQ(skills[0].rate, 0.75);
}

TEST_F(PassivesTest, EquipmentRules) {
    const Info::raceinf_t bit_0 = race(10, 0, Info::race_equips_class_20);
    const Info::raceinf_t bit_1 = race(11, 0, Info::race_equips_class_40);
    const Info::raceinf_t valet_kind_race = race(12, 0, 0x08);
    const Info::raceinf_t neither = race(13, 0, 0);
    // The expected answer for each rule. An item id carries its category in the top byte and its
    // class in the next: 0x12600001 is category 0x12, or 18, with class 0x60, so either race bit
    // admits it, while a missing race record or a valet does not.
    struct case_t {
        gameid::ITEM_ID item;
        bool with_bit_0, with_bit_1, no_record, valet;
    };
    const case_t cases[] = {
        {0x11000001, true, true, true, false},     // category 17, open class
        {0x12200001, true, false, false, false},   // category 18, class 0x20
        {0x12400001, false, true, false, false},   // class 0x40
        {0x12600001, true, true, false, false},    // both bits
        {0x131F0001, true, true, true, true},      // category 19, class below 0x20
        {0x13800001, false, false, false, true},   // class 0x80: valets only
        {0x14000001, false, false, false, true},   // category 20
        {0x15000001, false, false, false, false},  // category 21: nobody
        {0x10000001, false, false, false, false},
    };
    for (const case_t& c : cases) {
        const Info::iteminf_t i = item(c.item);
        EXPECT_EQ(human_rule_can_equip(i, &bit_0), c.with_bit_0) << std::hex << c.item;
        EXPECT_EQ(human_rule_can_equip(i, &bit_1), c.with_bit_1) << std::hex << c.item;
        EXPECT_EQ(human_rule_can_equip(i, nullptr), c.no_record) << std::hex << c.item;
        EXPECT_EQ(valet_rule_can_equip(i), c.valet) << std::hex << c.item;
        // race_can_equip chooses the rule from the race's flags: bit_0 gets the human rule, 0x08
        // the valet rule, and a race with no flags may equip nothing.
        EXPECT_EQ(race_can_equip(i, bit_0), c.with_bit_0) << std::hex << c.item;
        EXPECT_EQ(race_can_equip(i, valet_kind_race), c.valet) << std::hex << c.item;
        EXPECT_FALSE(race_can_equip(i, neither));
        EXPECT_EQ(valet->can_equip(i), c.valet);
    }
    // The human reads its race record from the table (flag bit 0 here).
    const auto human = orvik::pre_shared::make_shared<human_t>(human_race);
    EXPECT_TRUE(human->can_equip(item(0x12200001)));
    EXPECT_FALSE(human->can_equip(item(0x12400001)));
    // Race 200 has no record, so this human is treated like the nullptr case: class 0x20 is
    // refused, while class 0x10, below 0x20, needs no race bit.
    const auto stranger = orvik::pre_shared::make_shared<human_t>(200);
    EXPECT_FALSE(stranger->can_equip(item(0x12200001)));
    EXPECT_TRUE(stranger->can_equip(item(0x12100001)));
}

}  // namespace
