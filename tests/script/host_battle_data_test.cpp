// The battle data functions, called from Lua through the real script host,
// with the battle data and the unit model faked beneath it: the rules the
// host functions keep themselves (the "no unit" values, the top-byte
// dispatch, the cap default, the stock tests, the snapshot with "Karuma",
// the number conversions) over answers the fake makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "script/battle_data_host.h"
#include "script/host_battle_data.h"
#include "script/script_vars.h"
#include "script_fixture.h"

using namespace script_test;

namespace {

// Ids are told apart by their top byte: 0 stands for a human, whose id is also the race BTL_ToRace
// answers, and 0x35 for a valet. missing_valet has the valet byte but no entry in the fake, so it
// gets past the byte test and fails at the lookup.
constexpr std::int32_t human = 5;
constexpr std::int32_t valet = 0x35000007;
constexpr std::int32_t capped = 0x35000008;
constexpr std::int32_t missing_valet = 0x35000009;
constexpr std::int32_t other_kind = 0x12000005;  // a top byte of no unit
constexpr std::int32_t stocked_item = 0x11000001;

// Battle data of one human, two valets and a small stock; every unit
// answer is nullopt for any other id. The level operations answer a change
// record whose fields tell them apart.
class fake_battle_data_t : public null_battle_data_host_t {
public:
    // The tests show the order of the numbers: raw level, level for skills, cap, effective level,
    // experience. The capped valet has raw level 12 under a cap of 5, so _BTL_GetRawLevel gives 12
    // and _BTL_GetLevel gives 5. The human's 7 and 9 differ so that a read of the wrong level
    // shows.
    std::map<std::int32_t, unit_level_block_t> blocks{
        {human, {7, 9, unit_level_no_cap, 7, 1234}},
        {valet, {3, 4, unit_level_no_cap, 3, 50}},
        {capped, {12, 12, 5, 5, 900}},
    };
    // The pair is total and lent: 3 held with 1 lent leaves 2 free. Item 0 is given an entry on
    // purpose, so a false answer for it must come from the host function and not from a failed
    // lookup.
    std::map<std::int32_t, stock_counts_t> stock{{stocked_item, {3, 1}}, {0, {2, 0}}};
    std::vector<std::int64_t> experiences;  // what level_of_experience was given
    std::vector<std::string> calls;
    bool pushable = true;

    bool unit(std::int32_t id) const { return blocks.count(id) != 0; }
    template <typename T>
    std::optional<T> for_unit(std::int32_t id, T value) const {
        return unit(id) ? std::optional<T>(value) : std::nullopt;
    }
    // The call is logged before the id is looked up, so an operation on an unknown id leaves a
    // line too. Tests that compare the whole list clear it first.
    std::optional<unit_level_change_t> change(std::int32_t id, const char* call, std::int32_t value) {
        calls.push_back(std::string(call) + " " + std::to_string(value));
        return for_unit(id, unit_level_change_t{1, 2, 3, 4, 5});
    }

    std::int32_t valet_race(std::int32_t id) override { return id == valet ? 40 : 0; }
    bool valet_exists(std::int32_t id) override { return id == valet || id == capped; }
    bool race_has_valet(std::int32_t race) override { return race == 40; }
    // The id is tested before blocks[id] is read, because operator[] on a map would add an empty
    // block for an unknown id and make unit() true from then on.
    std::optional<unit_level_block_t> level_block(std::int32_t id) override {
        return unit(id) ? std::optional(blocks[id]) : std::nullopt;
    }
    std::optional<std::int32_t> remain_exp(std::int32_t id) override { return for_unit(id, 66); }
    std::optional<unit_level_change_t> set_level(std::int32_t id, std::int32_t v) override {
        return change(id, "set_level", v);
    }
    std::optional<unit_level_change_t> set_level_cap(std::int32_t id, std::int32_t v) override {
        return change(id, "set_level_cap", v);
    }
    std::optional<unit_level_change_t> set_experience(std::int32_t id, std::int32_t v) override {
        return change(id, "set_experience", v);
    }
    std::optional<unit_level_change_t> add_experience(std::int32_t id, std::int32_t v) override {
        return change(id, "add_experience", v);
    }
    // Levels above 65535 give a sum that no longer fits 32 bits: 70000 becomes 2147553647. Lower
    // levels give level - 1, so level 0 yields -1 and a negative answer can be checked as well.
    std::int64_t experience_for_level(std::int32_t level) override {
        return level > 65535 ? std::int64_t{level} + 2147483647 : level - 1;
    }
    // The answer is a fixed 17, since the tests are after the 64-bit number the host made from the
    // Lua argument, which is kept in experiences.
    std::int32_t level_of_experience(std::int64_t experience) override {
        experiences.push_back(experience);
        return 17;
    }
    std::optional<bool> is_master_skill(std::int32_t id, std::int32_t skill) override {
        return for_unit(id, skill == 3);
    }
    std::optional<std::int16_t> master_level(std::int32_t id, std::int32_t skill) override {
        return skill == 3 ? for_unit<std::int16_t>(id, 8) : std::nullopt;
    }
    // std::to_string writes a double with six decimals, so a rate of 1 is logged as 1.000000;
    // expected lines must be spelled that way.
    std::optional<bool> modify_skill(std::int32_t id, std::int32_t slot, std::int32_t skill, std::int32_t level,
                                     double rate) override {
        calls.push_back("modify_skill " + std::to_string(slot) + " " + std::to_string(skill) + " " +
                        std::to_string(level) + " " + std::to_string(rate));
        return for_unit(id, true);
    }
    // The list claims unit 0 as a member, so that the false for BTL_IsExistParty(0) can only come
    // from the host function.
    bool is_in_party(std::int32_t id) override { return id == valet || id == 0; }
    std::optional<bool> can_carry_on_item(std::int32_t id, std::int32_t) override { return for_unit(id, true); }
    std::optional<std::int32_t> push_carry_on_item(std::int32_t id, std::int32_t) override {
        return for_unit(id, 2);
    }
    std::optional<bool> erase_carry_on_item(std::int32_t id, std::int32_t) override { return for_unit(id, true); }
    std::optional<std::int32_t> max_carry_on_items(std::int32_t id) override { return for_unit(id, 4); }
    std::optional<bool> carry_on_item_consumed(std::int32_t id, std::int32_t) override {
        return for_unit(id, true);
    }
    std::optional<bool> set_carry_on_item_consumed(std::int32_t id, std::int32_t, bool) override {
        return for_unit(id, true);
    }
    // An item without an entry answers nullopt, which differs from an entry whose counts are zero.
    // find is used because operator[] would create the entry while asking.
    std::optional<stock_counts_t> stock_counts(std::int32_t item) override {
        const auto it = stock.find(item);
        return it == stock.end() ? std::nullopt : std::optional(it->second);
    }
    bool can_push_stock(std::int32_t) override { return pushable; }
    // The comma operator changes the total first and then returns true. Neither push_stock nor
    // pop_stock checks anything: pushable is ignored, the total may sink below the lent count, and
    // an unknown item gains an entry. The host function therefore has to test before it calls, and
    // a skipped test shows in the totals.
    bool push_stock(std::int32_t item) override { return ++stock[item].total, true; }
    bool pop_stock(std::int32_t item) override { return --stock[item].total, true; }
};

// A unit model whose capture writes the given bytes and whose restore
// answers as told, keeping what it was handed.
struct snapshot_unit_model_t : test_services::fake_unit_model_t {
    std::vector<std::uint8_t> captured{1, 2, 3};
    bool restores = true;
    bool throws = false;  // as the unit model does for a valet without a name
    std::vector<std::vector<std::uint8_t>> restored;

    // The bytes are appended and the buffer is not cleared, so a host that reused its old buffer
    // would hand {1, 2, 3, 9} to the later restore instead of {9}. The answer is true even when
    // captured is empty.
    bool capture_units(std::vector<std::uint8_t>& buffer) override {
        buffer.insert(buffer.end(), captured.begin(), captured.end());
        return true;
    }
    // The bytes are recorded before the throw or the false answer, so restored counts attempts,
    // failed ones included.
    bool restore_units(const std::uint8_t* begin, const std::uint8_t* end) override {
        restored.emplace_back(begin, end);
        if (throws) throw std::runtime_error("no value");
        return restores;
    }
};

class HostBattleDataTest : public ScriptTest {
protected:
    // A missing service is reported once for a given call, so the reports of earlier tests are
    // forgotten here; otherwise the counts of log lines in the last test would depend on which
    // tests ran before.
    void SetUp() override {
        ScriptTest::SetUp();
        orvik::service::forget_reports();
        make_host();
    }
    // Both services are global to the tests, so they are emptied here. The last test relies on
    // finding no battle data installed.
    void TearDown() override {
        BattleDataHost.uninstall();
        UnitModelService.uninstall();
        ScriptTest::TearDown();
    }
    // Installing is left to the test rather than done in SetUp, because one test needs the service
    // to be missing. The reference lets a test change the fake's answers between calls.
    fake_battle_data_t& fake() { return test_services::install_fake<fake_battle_data_t>(BattleDataHost); }
    // The value of a script expression as text.
    std::string value(const std::string& expression) { return expression_text(state(), expression); }
};

TEST_F(HostBattleDataTest, UnitFunctionsAnswerTheirOwnValueForNoUnit) {
    fake();
    struct row_t {
        const char* call;   // with U for the unit id
        const char* found;  // for the human
        const char* none;   // for an id of another top byte and a missing valet
    };
    // The human has no cap, so _BTL_GetCapLevel hands back the default 99.5 unrounded in both
    // columns. For BTL_GetMasterLevel 32767 stands for no answer, be it an unknown unit or, as
    // with skill 4, a known unit without that mastery.
    const row_t rows[] = {
        {"_BTL_GetLevel(U)", "7", "0"},
        {"_BTL_GetLevelForStatus(U)", "7", "0"},
        {"_BTL_GetLevelForSkill(U)", "9", "0"},
        {"_BTL_GetLevelForSynthe(U)", "7", "0"},
        {"_BTL_GetRawLevel(U)", "7", "0"},
        {"_BTL_GetCapLevel(U, 99.5)", "99.5", "99.5"},
        {"_BTL_GetExperience(U)", "1234", "0"},
        {"_BTL_GetRemainExp(U)", "66", "0"},
        {"_BTL_SetLevel(U, 3)", "3", "0"},
        {"_BTL_SetLevelCap(U, 3)", "1", "0"},
        {"_BTL_ResetLevelCap(U)", "1", "0"},
        {"_BTL_SetExperience(U, 3)", "3", "0"},
        {"_BTL_AddExperience(U, 3)", "3", "0"},
        {"BTL_IsMasterSkill(U, 3)", "true", "false"},
        {"BTL_GetMasterLevel(U, 3)", "8", "32767"},
        {"BTL_GetMasterLevel(U, 4)", "32767", "32767"},
        {"_BTL_ModifySkill(U, 0, 3, 2)", "true", "false"},
        {"_BTL_CanCarryOnItem(U, 1)", "true", "false"},
        {"_BTL_PushCarryOnItem(U, 1)", "2", "-1"},
        {"_BTL_EraseCarryOnItem(U, 1)", "true", "false"},
        {"_BTL_GetMaxCarryOnItem(U)", "4", "0"},
        {"_BTL_CheckConsumedCarryOnItem(U, 1)", "true", "false"},
        {"_BTL_ModifyConsumedCarryOnItem(U, 1, true)", "true", "false"},
    };
    // Replaces the first capital U, so no function name in the table may contain one. The call is
    // taken by value because replace changes the string: _BTL_GetLevel(U) with id 5 becomes
    // _BTL_GetLevel(5).
    auto with = [](std::string call, std::int32_t id) {
        return call.replace(call.find('U'), 1, std::to_string(id));
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(value(with(r.call, human)), r.found) << r.call;
        EXPECT_EQ(value(with(r.call, other_kind)), r.none) << r.call;
        EXPECT_EQ(value(with(r.call, missing_valet)), r.none) << r.call;
    }
}

TEST_F(HostBattleDataTest, LevelFunctionsReadTheBlockAndPassTheirValues) {
    fake_battle_data_t& data = fake();
    EXPECT_EQ(value("_BTL_GetCapLevel(" + std::to_string(capped) + ", 99.5)"), "5") << "a real cap wins";
    EXPECT_EQ(value("_BTL_GetLevel(" + std::to_string(capped) + ")"), "5");
    EXPECT_EQ(value("_BTL_GetRawLevel(" + std::to_string(capped) + ")"), "12");
    EXPECT_EQ(value("_BTL_GetCapLevel(" + std::to_string(valet) + ", 99)"), "99") << "no cap: the default";

    // The list is compared as a whole below, so it has to start empty.
    data.calls.clear();
    // Integer arguments lose their fraction toward zero: 4.9 is passed as 4 and -2.5 as -2. A cap
    // of 0 is passed as it is, while a reset passes 2147483647, the largest 32-bit value.
    // _BTL_ModifySkill without a rate passes 1.
    ASSERT_EQ(run("_BTL_SetLevelCap(5, 0) _BTL_ResetLevelCap(5) _BTL_SetLevel(5, 4.9) _BTL_AddExperience(5, -2.5) "
                  "_BTL_ModifySkill(5, 0, 3, 0)"),
              "");
    EXPECT_EQ(data.calls, (std::vector<std::string>{"set_level_cap 0", "set_level_cap 2147483647", "set_level 4",
                                                    "add_experience -2", "modify_skill 0 3 0 1.000000"}));
}

TEST_F(HostBattleDataTest, ExperienceAndLevelConversionsNeverWrapOrMisbehave) {
    fake_battle_data_t& data = fake();
    // The comparison is made inside Lua first, which shows that the number arrives exact; the text
    // on the next line shows that it is also printed in full.
    EXPECT_EQ(value("BTL_ComputeExperience(70000) == 70000 + 2147483647"), "true");
    EXPECT_EQ(value("BTL_ComputeExperience(70000)"), "2147553647");
    EXPECT_EQ(value("BTL_ComputeExperience(0)"), "-1");

    const std::int64_t lowest = INT64_MIN, highest = INT64_MAX;
    struct row_t {
        const char* argument;
        std::int64_t handed_on;
    };
    // Here fractions are rounded, with halves going away from zero: 2.5 gives 3 and -2.5 gives -3,
    // unlike the cut made for levels. Values outside 64 bits are held at the nearest end: 2^63 is
    // one more than the highest value and becomes that value. 1/0 is infinity in Lua and 0/0 is
    // not a number, which goes to the lowest value.
    for (const row_t& r : {row_t{"2.5", 3}, {"-2.5", -3}, {"2.49", 2}, {"4294967296.4", 4294967296},
                           {"1e300", highest}, {"-1e300", lowest}, {"2^63", highest}, {"-(2^63)", lowest},
                           {"1/0", highest}, {"-1/0", lowest}, {"0/0", lowest}}) {
        // Emptied for each row, so that the size of 1 proves a single call for this argument.
        data.experiences.clear();
        EXPECT_EQ(value(std::string("BTL_ComputeLevel(") + r.argument + ")"), "17") << r.argument;
        ASSERT_EQ(data.experiences.size(), 1u) << r.argument;
        EXPECT_EQ(data.experiences[0], r.handed_on) << r.argument;
    }
}

TEST_F(HostBattleDataTest, IdsAreSortedByTheirTopByte) {
    fake();
    struct row_t {
        std::string call;
        const char* result;
    };
    // Two ids have a top byte of 0x36 over low bytes that would otherwise match: 0x36000007
    // resembles the valet, and 0x36000028 ends in 0x28, which is 40, the race that has a valet. A
    // function that masked the top byte away would answer 40 and true for them.
    const row_t rows[] = {
        {"BTL_ToRace(5)", "5"},
        {"BTL_ToRace(" + std::to_string(valet) + ")", "40"},
        {"BTL_ToRace(" + std::to_string(missing_valet) + ")", "0"},
        {"BTL_ToRace(" + std::to_string(0x36000007) + ")", "0"},
        {"BTL_IsExistValet(0)", "false"},
        {"BTL_IsExistValet(" + std::to_string(valet) + ")", "true"},
        {"BTL_IsExistValet(" + std::to_string(missing_valet) + ")", "false"},
        {"BTL_IsExistValet(40)", "true"},  // a race with a valet
        {"BTL_IsExistValet(41)", "false"},
        {"BTL_IsExistValet(" + std::to_string(0x36000028) + ")", "false"},
        {"BTL_IsExistParty(" + std::to_string(valet) + ")", "true"},
        {"BTL_IsExistParty(0)", "false"},  // never unit 0, whatever the list says
        {"BTL_GetEquipment(5)", "0"},
        {"BTL_SetEquipment(5, 1)", "false"},
        {"BTL_ApplyImported()", "false"},
        {"BTL_GetEnhanceCost(1)", "0"},
        {"_BTL_ResetEnhance(1)", "false"},
    };
    for (const row_t& r : rows) EXPECT_EQ(value(r.call), r.result) << r.call;
}

TEST_F(HostBattleDataTest, StockFunctionsTestTheEntryBeforeChangingIt) {
    fake_battle_data_t& data = fake();
    const std::string item = std::to_string(stocked_item);
    EXPECT_EQ(value("BTL_HadStockItem(" + item + ")"), "true");
    EXPECT_EQ(value("BTL_HadStockItem(0)"), "false") << "item 0 is never held";
    EXPECT_EQ(value("BTL_HadStockItem(77)"), "false");
    EXPECT_EQ(value("BTL_GetStockTotalCount(" + item + ")"), "3");
    EXPECT_EQ(value("BTL_GetStockFreeCount(" + item + ")"), "2");
    EXPECT_EQ(value("BTL_GetStockLentCount(" + item + ")"), "1");
    for (const char* call : {"BTL_GetStockTotalCount(77)", "BTL_GetStockFreeCount(77)", "BTL_GetStockLentCount(77)"})
        EXPECT_EQ(value(call), "0") << call;

    // Pops stop when only lent copies are left.
    EXPECT_EQ(value("BTL_PopStockItem(" + item + ")"), "true");
    EXPECT_EQ(value("BTL_PopStockItem(" + item + ")"), "true");
    EXPECT_EQ(value("BTL_CanPopStockItem(" + item + ")"), "false");
    EXPECT_EQ(value("BTL_PopStockItem(" + item + ")"), "false");
    EXPECT_EQ(data.stock[stocked_item].total, 1);
    EXPECT_EQ(value("BTL_PopStockItem(77)"), "false");

    EXPECT_EQ(value("BTL_PushStockItem(" + item + ")"), "true");
    data.pushable = false;
    EXPECT_EQ(value("BTL_PushStockItem(" + item + ")"), "false");
    // The two pops left 1 and the accepted push made it 2. The refused push must not have reached
    // push_stock, which would have counted it.
    EXPECT_EQ(data.stock[stocked_item].total, 2);
}

TEST_F(HostBattleDataTest, SnapshotKeepsKarumaAndRestoresMoreThanOnce) {
    auto& units = test_services::install_fake<snapshot_unit_model_t>(UnitModelService);
    // With no bytes captured the model is not called at all, as the empty restored list shows.
    EXPECT_EQ(value("BTL_RestoreData()"), "false") << "nothing captured yet";
    EXPECT_TRUE(units.restored.empty());

    SetScriptVar("Karuma", 12);
    ASSERT_EQ(run("BTL_CaptureData()"), "");
    SetScriptVar("Karuma", 99);
    EXPECT_EQ(value("BTL_RestoreData()"), "true");
    EXPECT_EQ(GetScriptVar("Karuma"), 12);
    SetScriptVar("Karuma", 50);
    EXPECT_EQ(value("BTL_RestoreData()"), "true") << "the snapshot stays";
    EXPECT_EQ(GetScriptVar("Karuma"), 12);
    // Both restores received the same three bytes, so the first one neither consumed nor altered
    // the snapshot.
    EXPECT_EQ(units.restored, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {1, 2, 3}}));

    // A failed rebuild leaves "Karuma" alone.
    SetScriptVar("Karuma", 77);
    units.restores = false;
    EXPECT_EQ(value("BTL_RestoreData()"), "false");
    EXPECT_EQ(GetScriptVar("Karuma"), 77);

    // A new capture replaces the old bytes.
    units.restores = true;
    units.captured = {9};
    ASSERT_EQ(run("BTL_CaptureData()"), "");
    EXPECT_EQ(value("BTL_RestoreData()"), "true");
    EXPECT_EQ(units.restored.back(), (std::vector<std::uint8_t>{9}));
    // 77 was the value when the second capture ran. The 12 of the first snapshot would show here
    // if the capture had replaced the bytes without the variable.
    EXPECT_EQ(GetScriptVar("Karuma"), 77);

    // A snapshot the model cannot read throws there; the script sees false,
    // "Karuma" stays and the reason is in the log.
    units.throws = true;
    SetScriptVar("Karuma", 31);
    EXPECT_EQ(value("BTL_RestoreData()"), "false");
    EXPECT_EQ(GetScriptVar("Karuma"), 31);
    EXPECT_NE(log_text().find("script:BTL_RestoreData: error. no value"), std::string::npos) << log_text();
    units.throws = false;

    // A model that captures nothing leaves nothing to restore.
    units.captured.clear();
    // Five attempts are on record by now: two that worked, one refused, one with the new bytes and
    // one that threw. The count must stay the same when the snapshot is empty.
    const std::size_t restores_before = units.restored.size();
    ASSERT_EQ(run("BTL_CaptureData()"), "");
    EXPECT_EQ(value("BTL_RestoreData()"), "false");
    EXPECT_EQ(units.restored.size(), restores_before) << "an empty snapshot is not handed to the model";
}

TEST_F(HostBattleDataTest, ArgumentsAreCheckedBeforeAnythingHappens) {
    fake();
    const char* const at = "[string \"test\"]:1: ";  // where the test chunk raised it
    // An argument that is absent is reported as '[no object]'. The check works both ways:
    // BTL_FinalizeEnhance takes none, so a surplus number raises the same kind of error with the
    // two type names exchanged.
    EXPECT_EQ(run("BTL_SetDifficulty()"), std::string(at) +
              "error in function 'BTL_SetDifficulty'.\n     argument #1 is '[no object]'; 'number' expected.\n");
    EXPECT_EQ(run("_BTL_GetCapLevel(5)"), std::string(at) +
              "error in function '_BTL_GetCapLevel'.\n     argument #2 is '[no object]'; 'number' expected.\n");
    EXPECT_EQ(run("BTL_FinalizeEnhance(1)"), std::string(at) +
              "error in function 'BTL_FinalizeEnhance'.\n     argument #1 is 'number'; '[no object]' expected.\n");
    EXPECT_EQ(value("_BTL_GetLevel('5')"), "7") << "a numeric string is a number";
    // 2^40 does not fit 32 bits and turns into -2147483648, which is 0x80000000 as bits. Its top
    // byte 0x80 belongs to no unit, so the level is 0.
    EXPECT_EQ(value("_BTL_GetLevel(2^40)"), "0") << "out of range: -2147483648, no unit";
}

TEST_F(HostBattleDataTest, WithoutBattleDataNothingExistsAndTheLogSaysSo) {
    // Asked twice in this test, with ids 5 and 6, yet the log must hold one line for level_block:
    // the report is made once for a call, not once for an id.
    EXPECT_EQ(value("_BTL_GetLevel(5)"), "0");
    // The second argument is the name to fall back on when the unit has none, and nil there gives
    // an empty text rather than an error.
    EXPECT_EQ(value("_BTL_ToName(5, 'Nobody', false)"), "Nobody");
    EXPECT_EQ(value("_BTL_ToName(5, nil, false)"), "");
    EXPECT_EQ(value("BTL_AddMoney(10)"), "0");
    EXPECT_EQ(value("BTL_GetMaxMoney()"), "1");
    EXPECT_EQ(value("BTL_GetMaxLevel()"), "0") << "not known yet";
    EXPECT_EQ(value("_BTL_GetLevel(6)"), "0");
    const std::string log = log_text();
    EXPECT_EQ(count(log, "Service not installed: battle data, call level_block."), 1) << log;
    EXPECT_EQ(count(log, "Service not installed: battle data, call add_money."), 1) << log;
}

}  // namespace
