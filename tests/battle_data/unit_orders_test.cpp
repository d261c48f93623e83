// The list orders: the valets' order values and keys, the stable sorts of
// unit references and valet ids with their empty and missing entries, the
// party position, the skill entries' record order and the unit model
// service's id lists.
#include "data/unit_orders.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "olib/unit_model_services.h"

namespace {

using namespace orvik::Data;
using battle_data_test::record_fixture_t;
using battle_data_test::zero_record;

// Races in file order: their order values are 1 to 5.
constexpr gameid::RACE_ID first_race = 0x20000101;   // order 1, element 3
constexpr gameid::RACE_ID second_race = 0x20000102;  // order 2, element 1
constexpr gameid::RACE_ID third_race = 0x20000103;   // order 3, element 2
constexpr gameid::RACE_ID early_human = 7;           // order 4
constexpr gameid::RACE_ID late_human = 3;            // order 5

constexpr std::int64_t no_value = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

orvik::Info::raceinf_t race(gameid::RACE_ID id, std::int32_t element, std::uint8_t flags) {
    auto r = zero_record<orvik::Info::raceinf_t>();
    r.id = id;
    r.element = element;
    r.flags = flags;
    return r;
}

using unit_list_t = std::vector<std::shared_ptr<unit_t>>;
using id_list_t = std::vector<gameid::UNIT_ID>;

// The ids of a unit reference list, 0 for an empty entry.
id_list_t ids_of(const unit_list_t& units) {
    id_list_t ids;
    for (const auto& unit : units) ids.push_back(unit ? unit->id() : 0);
    return ids;
}

class UnitOrdersTest : public ::testing::Test {
protected:
    UnitOrdersTest() {
        f.put("btRace", std::vector {race(first_race, 3, orvik::Info::race_valet),
                                     race(second_race, 1, orvik::Info::race_valet),
                                     race(third_race, 2, orvik::Info::race_valet),
                                     race(early_human, 0, orvik::Info::race_human),
                                     race(late_human, 0, orvik::Info::race_human)});
        f.reload(orvik::Info::race_table());
        clear_units_and_orders();
    }
    ~UnitOrdersTest() override {
        clear_units_and_orders();
        UnitModelService.uninstall();
        // The valets read the process's tuning table; whoever comes next
        // reads it again.
        orvik::btConfig::table().set_needs_load();
    }

    static void clear_units_and_orders() {
        valet_table().clear();
        human_table().clear();
        mark_humans_dirty();
        clear_party();
        order_keys().clear();
    }

    // A valet registered under the key.
    static std::shared_ptr<valet_t> valet(gameid::UNIT_ID key, gameid::RACE_ID of_race, std::int32_t level,
                                          std::uint64_t serial, const char16_t* name = u"") {
        auto v = orvik::pre_shared::make_shared<valet_t>(of_race);
        v->valet_id = static_cast<VALET_ID>(key);
        v->level_state.level.value = level;
        v->serial = serial;
        v->custom_name = orvik::shared_wstring_t(name);
        valet_table()[v->valet_id] = v;
        return v;
    }

    record_fixture_t f;
};

TEST_F(UnitOrdersTest, OrderValuesAndKeyComparisons) {
    const auto a = valet(0x35000001, first_race, 5, 16777300, u"Bea");
    a->heredity_params = {1, -2, 3, 8};
    const auto b = valet(0x35000002, third_race, 2, 16777217, u"Al");
    // The sum is taken in 64 bits.
    b->heredity_params = {int32_max, int32_max, int32_max, int32_max};
    const struct {
        std::int32_t key;
        std::int64_t value_a, value_b;
        std::int32_t a_to_b;
    } cases[] = {
        {order_by_race_order, 1, 3, -1},
        {order_by_element, 3, 2, 1},
        {order_by_level, 5, 2, 1},
        {order_by_heredity, 10, 4 * std::int64_t {int32_max}, -1},
        {order_by_name, no_value, no_value, 1},  // "Bea" after "Al"
        {order_by_serial, 16777300, 16777217, 1},
        {0, no_value, no_value, 0},
        {7, no_value, no_value, 0},
        {-1, no_value, no_value, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unit_order_value(*a, c.key), c.value_a) << c.key;
        EXPECT_EQ(unit_order_value(*b, c.key), c.value_b) << c.key;
        EXPECT_EQ(compare_by_key(*a, *b, c.key), c.a_to_b) << c.key;
        EXPECT_EQ(compare_by_key(*b, *a, c.key), -c.a_to_b) << c.key;
        EXPECT_EQ(compare_by_key(*a, *a, c.key), 0) << c.key;
    }
}

TEST_F(UnitOrdersTest, NamesCompareAsUnsigned16BitCodeUnits) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        std::int32_t a_to_b;
    } cases[] = {
        {u"Al", u"Bea", -1},
        {u"Be", u"Bea", -1},  // a name before every longer name it begins
        {u"Bea", u"Bea", 0},
        {u"\u00E9", u"z", 1},
        {u"\uFF21", u"z", 1},  // 0xFF21 is no negative value
        // Code units, not code points: the surrogate 0xD83D is below 0xFF21.
        {u"\U0001F600", u"\uFF21", -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto a = valet(0x35000001, first_race, 1, 16777217, c.a);
        const auto b = valet(0x35000002, first_race, 1, 16777218, c.b);
        EXPECT_EQ(compare_by_key(*a, *b, order_by_name), c.a_to_b) << "case " << i;
        EXPECT_EQ(compare_by_key(*b, *a, order_by_name), -c.a_to_b) << "case " << i;
        // The same through the order keys, ascending and descending.
        order_keys() = {order_by_name};
        EXPECT_EQ(compare_units(*a, *b), c.a_to_b < 0) << "case " << i;
        order_keys() = {-order_by_name};
        EXPECT_EQ(compare_units(*a, *b), c.a_to_b > 0) << "case " << i;
        order_keys().clear();
    }
}

TEST_F(UnitOrdersTest, OrderKeysSortUnitReferencesAndValetIdsAlike) {
    // Keyed 1 to 5, listed in that order before each sort.
    const unit_list_t listed {
        valet(0x35000001, first_race, 3, 16777221, u"Cyd"),  // race order 1, element 3
        valet(0x35000002, third_race, 5, 16777218, u"Ada"),  // race order 3, element 2
        valet(0x35000003, third_race, 2, 16777219, u"Bo"),   // race order 3, element 2
        valet(0x35000004, second_race, 1, 16777217, u"Eve"), // race order 2, element 1
        valet(0x35000005, first_race, 1, 16777220, u"Dax"),  // race order 1, element 3
    };
    const struct {
        std::vector<std::int32_t> keys;
        id_list_t order;  // low bytes of the keys
    } cases[] = {
        {{}, {4, 2, 3, 5, 1}},  // by acquisition
        {{order_by_serial}, {4, 2, 3, 5, 1}},
        {{-order_by_serial}, {1, 5, 3, 2, 4}},
        // Race order descending, then level ascending.
        {{order_by_level, -order_by_race_order}, {3, 2, 4, 5, 1}},
        // Level ascending, then race order descending.
        {{-order_by_race_order, order_by_level}, {4, 5, 3, 1, 2}},
        // Equal values keep the listed order.
        {{order_by_race_order}, {1, 5, 4, 2, 3}},
        {{order_by_element}, {4, 2, 3, 1, 5}},
        {{order_by_name}, {2, 3, 1, 5, 4}},
        // A key that names no value tells nothing apart.
        {{order_by_level, 7}, {4, 5, 3, 1, 2}},
        {{0}, {1, 2, 3, 4, 5}},
        {{int32_min}, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        order_keys() = c.keys;
        id_list_t expected;
        for (const gameid::UNIT_ID low : c.order) expected.push_back(0x35000000 + low);
        const std::string label = ::testing::PrintToString(c.keys);

        unit_list_t units = listed;
        sort_by_order_keys(units);
        EXPECT_EQ(ids_of(units), expected) << label;
        sort_by_order_keys(units);
        EXPECT_EQ(ids_of(units), expected) << label << ": sorted again";

        id_list_t ids = ids_of(listed);
        sort_by_order_keys(ids);
        EXPECT_EQ(ids, expected) << label;
        sort_by_order_keys(ids);
        EXPECT_EQ(ids, expected) << label << ": sorted again";

        for (const auto& unit : listed) {
            const auto& v = dynamic_cast<const valet_t&>(*unit);
            EXPECT_FALSE(compare_units(v, v)) << label;
        }
    }
}

TEST_F(UnitOrdersTest, IdsWithoutAValetGoAfterThePresentValetsInTheirPreviousOrder) {
    valet(0x35000001, first_race, 1, 16777219);
    valet(0x35000002, first_race, 1, 16777217);
    valet(0x35000003, first_race, 1, 16777218);
    valet_table().erase(VALET_ID {0x35000003});  // released
    id_list_t ids {0x35000009, 0x35000001, 0x35000003, 1, 0x35000002};
    sort_by_order_keys(ids);
    EXPECT_EQ(ids, (id_list_t {0x35000002, 0x35000001, 0x35000009, 0x35000003, 1}));
}

TEST_F(UnitOrdersTest, EmptyReferencesComeFirstThenHumansThenValets) {
    order_keys() = {-order_by_serial};
    const auto a = valet(0x35000001, first_race, 1, 16777217);
    const auto b = valet(0x35000002, first_race, 1, 16777218);
    const auto c = valet(0x35000003, first_race, 1, 16777219);
    unit_list_t units {a, nullptr, c, nullptr, b};
    sort_by_order_keys(units);
    EXPECT_EQ(ids_of(units), (id_list_t {0, 0, 0x35000003, 0x35000002, 0x35000001}));

    // Humans follow the empty entries, in their races' order, whatever the
    // order keys say.
    const auto early = orvik::pre_shared::make_shared<human_t>(early_human);
    const auto late = orvik::pre_shared::make_shared<human_t>(late_human);
    units = {a, late, nullptr, b, early, c};
    sort_by_order_keys(units);
    EXPECT_EQ(ids_of(units), (id_list_t {0, early_human, late_human, 0x35000003, 0x35000002, 0x35000001}));
}

TEST_F(UnitOrdersTest, PartyMembersComeFirstInPartyOrder) {
    f.config(R"({"0": {"62": 3}})");
    orvik::btConfig::table_t config;
    // The order keys would put A before B.
    const auto a = valet(0x35000001, first_race, 1, 16777217);
    const auto b = valet(0x35000002, first_race, 1, 16777218);
    const auto c = valet(0x35000003, first_race, 1, 16777219);
    const auto d = valet(0x35000004, first_race, 1, 16777220);
    const auto human = orvik::pre_shared::make_shared<human_t>(early_human);
    ASSERT_TRUE(add_party(b->id(), config));
    ASSERT_TRUE(add_party(a->id(), config));

    unit_list_t units {d, c, nullptr, a, human, b};
    sort_by_party_position(units);
    EXPECT_EQ(ids_of(units), (id_list_t {0x35000002, 0x35000001, 0x35000004, 0x35000003, 0, early_human}));

    // Sorted by the order keys first, the others follow the members in
    // that order.
    units = {d, c, nullptr, a, human, b};
    sort_by_order_keys(units);
    sort_by_party_position(units);
    EXPECT_EQ(ids_of(units), (id_list_t {0x35000002, 0x35000001, 0, early_human, 0x35000003, 0x35000004}));
}

TEST(UnitOrders, SkillEntriesSortByTheirFirstRecordsNumberThoseWithoutOneLast) {
    std::vector<orvik::Info::Active::activeinf_t> rows(3, zero_record<orvik::Info::Active::activeinf_t>());
    rows[0].number = 7;
    rows[1].number = 3;
    rows[2].number = 12;
    const auto* r = rows.data();
    // The rate names each entry.
    std::vector<mastered_active_t> entries {
        {r + 2, r + 3, 12.0, 0}, {r + 1, r + 1, -1.0, 0},  {nullptr, nullptr, -2.0, 0},
        {r + 0, r + 1, 7.0, 0},  {r + 1, r + 2, 3.0, 0},
    };
    sort_by_first_skill_record(entries);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].rate, 3.0);
    EXPECT_EQ(entries[1].rate, 7.0);
    EXPECT_EQ(entries[2].rate, 12.0);
    // Without a record: last, in either order.
    EXPECT_LT(entries[3].rate, 0.0);
    EXPECT_LT(entries[4].rate, 0.0);
}

TEST_F(UnitOrdersTest, TheServiceListsValetsInTheValetOrderAndHumansInTheirRacesOrder) {
    InstallUnitModelService();
    valet(0x35000003, first_race, 4, 16777217);
    valet(0x35000001, first_race, 2, 16777217);
    valet(0x35000002, first_race, 4, 16777217);
    // Equal serials: the ids' own order.
    EXPECT_EQ(UnitModelService->valet_ids(), (std::vector<std::int32_t> {0x35000001, 0x35000002, 0x35000003}));
    order_keys() = {-order_by_level};
    EXPECT_EQ(UnitModelService->valet_ids(), (std::vector<std::int32_t> {0x35000002, 0x35000003, 0x35000001}));
    // The race file lists race 7 before race 3.
    EXPECT_EQ(UnitModelService->human_ids(), (std::vector<std::int32_t> {early_human, late_human}));
}

}  // namespace
