/*
 * Checks the look-ups of the race, mastery, actor, level, difficulty and name tables, and the
 * defaults they fall back on. Most tests build records in memory, write them under a table's file
 * name through a record_fixture_t, tell the shared table to reload and then ask the free look-up
 * functions. The order matters: a table reads its file on first use and keeps the result, so the
 * records must be written before the reload and the reload must come before the question. Where a
 * test needs its own configuration, two files or a count of loads, it builds a table object of its
 * own instead.
 */
#include "data/unit_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "files/binvalue_json.h"
#include "graphics/program_start.h"
#include "olib/file_services.h"

namespace {

using namespace orvik::Info;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// Builds a race as it stands in the file: jump is not yet doubled and order is left at zero,
// because loading fills in both. The 1.5 in param_mul[3] is a marker that shows the float arrays
// come through a load unchanged.
raceinf_t race(gameid::RACE_ID id, std::int16_t jump, std::uint8_t flags = 0) {
    raceinf_t r = zero_record<raceinf_t>();
    r.id = id;
    r.jump = jump;
    r.flags = flags;
    r.param_mul[3] = 1.5f;
    return r;
}

// Builds an actor whose name is copied with its terminator if it fits. A longer name is cut at the
// field's size and then has no terminator. The size of 2.0 and the scale of 0.5 multiply to the
// drawing scale of 1.0 that the default sprite test expects.
actorinf_t actor(std::int32_t id, std::int32_t kind, const char* sprite, std::uint8_t flags = 0) {
    actorinf_t a = zero_record<actorinf_t>();
    a.id = id;
    a.kind = kind;
    std::memcpy(a.sprite, sprite, std::min(std::strlen(sprite) + 1, sizeof a.sprite));
    a.size = 2.0f;
    a.scale = 0.5f;
    a.flags = flags;
    return a;
}

// The position in the list is the level, so {a, b} makes level 0 begin at a and level 1 at b.
std::vector<levelinf_t> levels(std::initializer_list<std::int32_t> experience) {
    std::vector<levelinf_t> out;
    for (const std::int32_t e : experience) {
        levelinf_t l = zero_record<levelinf_t>();
        l.experience = e;
        out.push_back(l);
    }
    return out;
}

// 100 records: 9 experience a level, the last beginning at 900.
std::vector<levelinf_t> hundred_levels() {
    std::vector<levelinf_t> out;
    for (std::int32_t i = 0; i < 100; ++i) {
        levelinf_t l = zero_record<levelinf_t>();
        // Level 98 begins at 882, and 9 * 99 would put the last level at 891. Starting it at 900
        // makes the last band 18 wide, so a look-up that divides by 9 instead of searching the
        // records would fail.
        l.experience = i == 99 ? 900 : 9 * i;
        // The reward repeats the level, which shows later which record a made-up level was copied
        // from.
        l.reward = static_cast<std::int16_t>(i);
        out.push_back(l);
    }
    return out;
}

// Order is the place in the file counted from 1, and a repeated id uses up a number too: race 9 is
// the fourth record and gets 4, although only three different ids exist.
TEST(UnitRecords, RacesAreNumberedWithDoubledJumpsAndTheFirstOfAnIdWins) {
    record_fixture_t f;
    f.put("btRace", std::vector{race(7, 3, race_boss), race(2, -4), race(7, 100), race(9, 0, race_human)});
    f.reload(race_table());
    const raceinf_t* seven = find_raceinf(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->order, 1);
    EXPECT_EQ(seven->jump, 6);
    EXPECT_EQ(seven->flags, race_boss);
    EXPECT_EQ(seven->param_mul[3], 1.5f);
    EXPECT_EQ(find_raceinf(2)->jump, -8);
    EXPECT_EQ(get_raceinf(9)->order, 4);
    EXPECT_EQ(get_raceinf(9), find_raceinf(9));
    // The later record of 7 is still in the table, numbered and doubled.
    ASSERT_EQ(race_table().size(), 4u);
    EXPECT_EQ(race_table().begin()[2].order, 3);
    EXPECT_EQ(race_table().begin()[2].jump, 200);
}

// find_raceinf answers null for an unknown id, while get_raceinf gives the address of the one
// shared default. Id 0 matters here: the default record itself has id 0, yet find_raceinf(0) must
// still be null.
TEST(UnitRecords, WithoutRaceRecordsEveryIdGetsTheDefaultRace) {
    record_fixture_t f;
    const raceinf_t& d = default_raceinf();
    // An empty table, a file too short for a header, no file.
    for (int variant = 0; variant < 3; ++variant) {
        if (variant == 0) f.put("btRace", std::vector<raceinf_t>{});
        if (variant == 1) f.folder.write("data/btRace.dat", "");
        if (variant == 2) std::filesystem::remove(f.folder.path() / "data" / "btRace.dat");
        // Each variant replaces what the one before it left on disk, so the table has to be told
        // to read again each time.
        f.reload(race_table());
        for (const gameid::RACE_ID id : {0, 1, -1, 0x35000001, int32_max, int32_min}) {
            EXPECT_EQ(find_raceinf(id), nullptr) << variant << " " << id;
            EXPECT_EQ(get_raceinf(id), &d) << variant << " " << id;
        }
    }
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(d.element, 0);
    EXPECT_EQ(d.valet_value, int32_max);
    EXPECT_EQ(d.base_value_74, 100);
    EXPECT_EQ(d.move_land, 1);
    EXPECT_EQ(d.move_water, 0);
    EXPECT_EQ(d.jump, 0);
    EXPECT_EQ(d.order, int32_max);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.flags2, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.param_base[i] + d.param_growth[i] + d.param_add[i] + d.param_mul[i], 0.0f);
}

// The table loads lazily inside find, so two threads can both arrive before any record exists. The
// subclass counts how often load runs. A second load would also show in the jump if it doubled the
// same records again, giving 40 instead of 20.
TEST(UnitRecords, TwoThreadsFirstUseReadsTheFileOnce) {
    record_fixture_t f;
    f.put("btRace", std::vector{race(5, 10)});
    struct counting_t : race_table_t {
        using race_table_t::race_table_t;
        std::atomic<int> loads{0};
        void load() override {
            ++loads;
            race_table_t::load();
        }
    } table(u"btRace");
    // Holds both threads until the second has arrived, so that their first look-ups happen as
    // close together as possible.
    std::barrier start(2);
    const raceinf_t* seen[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = table.find(5);
        });
    // Each thread writes only its own slot of seen, and the joins make both slots readable here
    // without a lock.
    for (auto& t : threads) t.join();
    EXPECT_EQ(table.loads.load(), 1);
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->jump, 20);  // doubled once
}

TEST(UnitRecords, MasteriesKeepEveryField) {
    record_fixture_t f;
    Master::masterinf_t m = zero_record<Master::masterinf_t>();
    m.id = 4;
    m.default_skill = 0x10000001;
    m.default_rate = 50.0f;
    m.skills[8] = {0x10000009, 3, 12, 75};
    m.own_passive = 0x28000005;
    m.rare_passive = 0x28010002;
    m.flags = Master::master_skills_from_passives;
    Master::masterinf_t first = m;
    // Both records have id 4 and differ in own_passive alone, so the byte comparison below proves
    // two things at once: no field was changed by loading, and the earlier of the two records was
    // returned.
    first.own_passive = 1;
    f.put("btMaster", std::vector{first, m}, 0);
    f.reload(master_table());
    const Master::masterinf_t* found = find_masterinf(4);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::memcmp(found, &first, sizeof first), 0);
    EXPECT_EQ(find_masterinf(5), nullptr);
    EXPECT_EQ(master_table().begin()[1].skills[8].level_limit, 12);
}

// find_actorinf gives null for a missing id, while find_actorinf_or_default gives the shared
// default record. An id that has a record gets the same pointer from both.
TEST(UnitRecords, ARaceWithoutAnActorIsDrawnAsTheDefaultSprite) {
    record_fixture_t f;
    f.put("btActor", std::vector{actor(3, 'M', "body")});
    f.reload(actor_table());
    const actorinf_t* drawn = find_actorinf_or_default(4);
    EXPECT_EQ(find_actorinf(4), nullptr);
    EXPECT_EQ(drawn, &default_actorinf());
    EXPECT_EQ(drawn->kind, 'S');
    EXPECT_EQ(drawn->sprite_name(), "unit\\ch001");
    EXPECT_FLOAT_EQ(drawn->drawing_scale(), 1.75f);
    EXPECT_FLOAT_EQ(drawn->height, 4.0f);
    EXPECT_EQ(drawn->sprite_mode(), 2);
    const actorinf_t* own = find_actorinf_or_default(3);
    EXPECT_EQ(own, find_actorinf(3));
    EXPECT_EQ(own->sprite_name(), "body");
    EXPECT_FLOAT_EQ(own->drawing_scale(), 1.0f);
}

TEST(UnitRecords, ActorNamesStayInsideTheirField) {
    // Bytes after the name field are not text: a name that fills all 36
    // bytes ends there.
    actorinf_t full = actor(1, 'S', "");
    std::memset(full.sprite, 'a', sizeof full.sprite);
    // Overwrites bytes 30 to 34 and copies no terminator, so byte 35 is still 'a' and the name
    // fills the field: 30 + 5 + 1 = 36. With flag 0x02 the model name has 000 in place of %03d.
    std::memcpy(full.sprite + 30, "_%03d", 5);
    full.height = 1.1f;  // non-zero bytes right behind the field
    full.flags = 0x02;
    EXPECT_EQ(full.sprite_name(), std::string(30, 'a') + "_%03d" + "a");
    EXPECT_EQ(full.model_name(), std::string(30, 'a') + "_000a");

    // Flag bits 0x02 and 0x04 each turn on the formatting of the name with the number 0. A name
    // with another conversion or with two of them must come back untouched, because in the printf
    // family %s, %n or a second %d would use an argument that was never passed.
    struct case_t {
        const char* sprite;
        std::uint8_t flags;
        const char* model;
    } cases[] = {
        {"unit\\ch%03d", 0x02, "unit\\ch000"},
        {"unit\\ch%03d", 0x04, "unit\\ch000"},
        {"unit\\ch%03d", 0x01, "unit\\ch%03d"},  // not a numbered name
        {"unit\\ch%s", 0x06, "unit\\ch%s"},      // other conversions: as it stands
        {"unit\\%d_%d", 0x02, "unit\\%d_%d"},
        {"unit\\%n", 0x02, "unit\\%n"},
        {"unit\\ch", 0x02, "unit\\ch"},
    };
    for (const auto& c : cases) EXPECT_EQ(actor(1, 'S', c.sprite, c.flags).model_name(), c.model) << c.sprite;
}

// The same file name is written both in the sprite folder and one level above it. The relative
// names with dots therefore lead to a file that exists, and a false answer means the path was
// refused, not that nothing was there.
TEST(UnitRecords, ActorModelCheckFindsNoFileOutsideTheDataFolder) {
    record_fixture_t f;
    f.folder.write("sprite/ch000.spr", "x");
    f.folder.write("ch000.spr", "x");
    // The file layer's own hooks, as the program's start-up installs them.
    for (const auto& step : graphics::ProgramStartupSteps())
        if (std::string(step.name) == "core hooks") step.run();
    // Left without the extension, as the names in actor records are; the file on disk is
    // ch000.spr.
    const std::string absolute = (f.folder.path() / "sprite" / "ch000").string();
    struct case_t {
        std::int32_t kind;
        std::string sprite;
        std::uint8_t flags;
        bool exists;
    } cases[] = {
        {'S', "ch000", 0, true},
        {'s', "CH%03d", 0x04, true},  // formatted, then found in any letter case
        {'M', "ch000", 0, false},     // a model is looked for among the models
        {'E', "ch000", 0, false},     // no file for other kinds
        {'S', "..\\ch000", 0, false},
        {'S', "..\\sprite\\ch000", 0, false},
        {'S', "x\\..\\..\\ch000", 0, false},
        {'S', absolute, 0, false},
        {'S', "C:\\sprite\\ch000", 0, false},
        {'S', "c:ch000", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(actor_model_exists(actor(1, c.kind, c.sprite.c_str(), c.flags)), c.exists) << c.sprite;
    // The service is shared by the whole process, so it is taken down before another test can find
    // it installed.
    DataFileService.uninstall();
}

// Past the last record each level starts one experience later: level 105 is six past 99, so 900 +
// 6 = 906. Below level 0 it counts down from the first record in the same way, so -3 starts at -3.
// Sums that do not fit are held at the 32-bit limits.
TEST(UnitRecords, LevelsBeyondTheTableCostOneExperienceEach) {
    record_fixture_t f;
    f.put("btLevel", hundred_levels());
    f.reload(level_table());
    EXPECT_EQ(find_levelinf(0)->experience, 0);
    EXPECT_EQ(find_levelinf(99)->experience, 900);
    EXPECT_EQ(find_levelinf(100)->experience, 901);
    EXPECT_EQ(find_levelinf(105)->experience, 906);
    EXPECT_EQ(find_levelinf(105)->reward, 99);  // a copy of the last record
    EXPECT_EQ(find_levelinf(-3)->experience, -3);
    EXPECT_EQ(find_levelinf(int32_max)->experience, int32_max);
    // Records made once and kept: the pointers stay.
    const levelinf_t* far = find_levelinf(105);
    find_levelinf(106);
    find_levelinf(-50);
    // Callers may keep the pointer, so making records for levels 106 and -50 must not move the one
    // made for 105.
    EXPECT_EQ(find_levelinf(105), far);
    EXPECT_EQ(find_levelinf(50), level_table().begin() + 50);

    // Between records the last level already begun is the answer: 17 is still level 1, and 18
    // starts level 2. Beyond 900 each point is a level, so 903 gives 99 + 3 = 102. At or below the
    // first record's start the answer is the difference plus one: 0 gives 1 and -5 gives -4.
    // Results outside 32 bits are held at the limits.
    const std::pair<std::int64_t, std::int32_t> reached[] = {
        {0, 1}, {-5, -4}, {int64_min, int32_min}, {1, 0},   {9, 1},           {17, 1},
        {18, 2}, {899, 98}, {900, 99},              {903, 102}, {int64_max, int32_max},
    };
    for (const auto& [experience, level] : reached) EXPECT_EQ(level_of_experience(experience), level) << experience;
}

TEST(UnitRecords, LevelArithmeticAtTheEdges) {
    record_fixture_t f;
    // Nearly the lowest experience there is: the distance to a total near
    // the 64-bit limit does not fit in 64 bits.
    f.put("btLevel", levels({int32_min + 1, int32_min + 2}));
    f.put("btEmpty", std::vector<levelinf_t>{});
    level_table_t low(u"btLevel");
    // The distance from the last record is int64_max - (int32_min + 2), which is past the 64-bit
    // range. A plain subtraction would overflow, so the limit must be recognised before or instead
    // of computing it.
    EXPECT_EQ(low.level_of_experience(int64_max), int32_max);
    EXPECT_EQ(low.level_of_experience(int64_max - 5), int32_max);
    EXPECT_EQ(low.find(int32_min)->experience, int32_min);
    // One below the first record's int32_min + 1 is exactly int32_min, the last value that still
    // fits. The line above asks for far lower and is held at the same value.
    EXPECT_EQ(low.find(-1)->experience, int32_min);
    // With no records, levels are counted from the all-zero record.
    level_table_t none(u"btEmpty");
    EXPECT_EQ(none.level_of_experience(5), 5 - int32_max);
    EXPECT_EQ(none.level_of_experience(-5), -4);
    // With an empty table the last level counts as -1, so level 3 lies four past it and starts at
    // 0 + 4. Negative levels are still counted from level 0, which gives -2 for -2.
    EXPECT_EQ(none.find(3)->experience, 4);
    EXPECT_EQ(none.find(-2)->experience, -2);
}

// In group "0" of the configuration, key "9" caps kind 0 and key "10" caps the other kinds asked
// here, 3 and -1. A cap is held between 1 and the last level in the table: -7 becomes 1 and 100
// becomes 99. A missing key leaves the last level, 99.
TEST(UnitRecords, MaxLevelFollowsTheTuningCaps) {
    struct case_t {
        const char* config;
        std::int32_t kind0;
        std::int32_t other;
    } cases[] = {
        {R"({"0": {}})", 99, 99},
        {R"({"0": {"9": 50}})", 50, 99},
        {R"({"0": {"9": 0}})", 1, 99},
        {R"({"0": {"9": -7, "10": 99}})", 1, 99},
        {R"({"0": {"9": 100, "10": 98}})", 99, 98},
    };
    for (const auto& c : cases) {
        record_fixture_t f;
        f.put("btLevel", hundred_levels());
        f.config(c.config);
        // A configuration table of its own for each case, so that no case sees values read for the
        // one before.
        orvik::btConfig::table_t config;
        level_table_t table(u"btLevel", config);
        EXPECT_EQ(table.max_level(0), c.kind0) << c.config;
        EXPECT_EQ(table.max_level(3), c.other) << c.config;
        EXPECT_EQ(table.max_level(-1), c.other) << c.config;
    }
}

// The damage formula gives -5 for key -1, 5 for key 0 and 25 for key 2. The id alone would not do,
// since a real record of 0 and the default record both have id 0.
std::vector<difficultyinf_t> difficulties(std::initializer_list<DIFFICULTY_ID> keys) {
    std::vector<difficultyinf_t> out;
    for (const DIFFICULTY_ID k : keys) {
        difficultyinf_t d = zero_record<difficultyinf_t>();
        d.id = k;
        d.damage_percent = 10.0f * static_cast<float>(k) + 5.0f;  // never zero: tells records from the default
        out.push_back(d);
    }
    return out;
}

// A record with the asked key wins, and 0 is answered only by a record of 0. Otherwise the search
// goes towards zero: 5 of {1, -1} gives 1, and -2 of {0, 1} gives 0. If nothing lies that way
// another record is still used, as when 2 is the only key and both 1 and -1 get it.
TEST(UnitRecords, DifficultyRecordForEachSetting) {
    constexpr int none = 99;  // the all-zero default
    struct case_t {
        std::initializer_list<DIFFICULTY_ID> keys;  // in file order
        DIFFICULTY_ID asked;
        DIFFICULTY_ID found;
    } cases[] = {
        {{2, -1, 0}, 1, 0},  {{2}, 1, 2},      {{-1, 0, 1}, -2, -1}, {{1}, 0, none},   {{}, 1, none},
        {{}, -1, none},      {{1, -1}, 5, 1},  {{0, 1}, -2, 0},      {{-1, -2}, -5, -2}, {{-2, -1}, 0, none},
        {{1, -1, 0}, 0, 0},  {{2}, -1, 2},
    };
    for (const auto& c : cases) {
        record_fixture_t f;
        f.put("btDifficulty", difficulties(c.keys));
        f.reload(difficulty_table());
        const difficultyinf_t* d = find_difficultyinf(c.asked);
        const std::string what = "asked " + std::to_string(c.asked) + " of " + std::to_string(c.keys.size()) + " keys";
        if (c.found == none) {
            EXPECT_EQ(d, &default_difficultyinf()) << what;
            continue;
        }
        EXPECT_EQ(d->id, c.found) << what;
        EXPECT_EQ(d->damage_percent, 10.0f * static_cast<float>(c.found) + 5.0f) << what;
    }
    const difficultyinf_t& zero = default_difficultyinf();
    EXPECT_EQ(zero.id, 0);
    EXPECT_EQ(zero.damage_percent + zero.life_restore_percent + zero.second_restore_percent, 0.0f);
}

// 0 is offered in each case, even without a record of it. -2 appears either because a record has
// it or because it is the current setting, as in the first case. The record key 2 and the current
// setting 5 are not offered. The list runs from high to low whatever the file order.
TEST(UnitRecords, DifficultyChoicesHardFirst) {
    struct case_t {
        std::initializer_list<DIFFICULTY_ID> keys;
        DIFFICULTY_ID current;
        std::vector<DIFFICULTY_ID> offered;
    } cases[] = {
        {{-1, 0, 1}, -2, {1, 0, -1, -2}},
        {{1}, 1, {1, 0}},
        {{-2, 2}, 5, {0, -2}},
        {{-2, -1, 0, 1}, 0, {1, 0, -1, -2}},
    };
    // Each choice is named by its battle text of group 10; -2 has none.
    const std::map<DIFFICULTY_ID, std::u16string> names = {{1, u"Hard"}, {0, u"Normal"}, {-1, u"Easy"}, {-2, u""}};
    for (const auto& c : cases) {
        record_fixture_t f;
        f.put("btDifficulty", difficulties(c.keys));
        f.reload(difficulty_table());
        f.put_bytes("btText", orvik::binvalue::json_to_document(
                                  nlohmann::json::parse(R"({"10": {"1": "Hard", "0": "Normal", "-1": "Easy"}})")));
        // Texts are kept once read, so each case must ask for a fresh read of the file it has just
        // written.
        set_bt_text_needs_load();
        std::vector<DIFFICULTY_ID> offered;
        for (const auto& choice : difficulty_choices(c.current)) {
            offered.push_back(choice.id);
            EXPECT_EQ(std::u16string(choice.text.view()), names.at(choice.id));
        }
        EXPECT_EQ(offered, c.offered) << "current " << c.current;
    }
    // Keeps the texts of this test from being used by later ones after the fixture is gone.
    set_bt_text_needs_load();
}

// A name that fills all 32 characters has no terminator and must end at the field's edge. Equal
// names are not merged: the third record repeats the first and is still there.
TEST(UnitRecords, NamesInFileOrderEndInsideTheirRecord) {
    record_fixture_t f;
    nameinf_t full = zero_record<nameinf_t>();
    std::fill(std::begin(full.name), std::end(full.name), u'x');
    nameinf_t shortname = zero_record<nameinf_t>();
    // Ten bytes are the four letters and the terminator at two bytes each.
    std::memcpy(shortname.name, u"Ilsa", 10);
    f.put("btName", std::vector{shortname, full, shortname});
    f.reload(name_table());
    ASSERT_EQ(name_table().size(), 3u);
    EXPECT_EQ(name_table().begin()[0].text(), u"Ilsa");
    EXPECT_EQ(name_table().begin()[1].text(), std::u16string(32, u'x'));
    EXPECT_EQ(name_table().begin()[2].text(), u"Ilsa");
}

}  // namespace
