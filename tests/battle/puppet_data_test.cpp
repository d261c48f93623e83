// The puppets' named animations: groups and kinds, attach points, parts with
// their shared duration and count field, depth bias and follow-ups, and the
// shared data read once per holding period.
#include "battle/presentation/puppet_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "files/binvalue.h"
#include "files/binvalue_json.h"

namespace {

namespace puppet = orvik::puppet;
namespace binvalue = orvik::binvalue;
using orvik::shared_string_t;
using orvik::shared_wstring_t;

// Takes the test's JSON through the same binary form the loader reads. The bytes and the parsed
// root end with this call, so whatever read_puppets stores must not point into them.
puppet::shared_t read(const char* json) {
    const std::vector<std::uint8_t> bytes = binvalue::json_to_document(nlohmann::json::parse(json));
    const std::uint8_t* pos = bytes.data();
    binvalue::value_t root = binvalue::parse(pos, bytes.data() + bytes.size());
    puppet::shared_t shared;
    puppet::read_puppets(root, shared);
    return shared;
}

// Answers null when either the puppet or the animation is missing, so a test can check absence
// with one call. Animation names are passed in capitals, as the reader stores them. The pointer
// belongs to the record and is good while the shared data lives.
const puppet::anime_inf_t* anime(puppet::shared_t& shared, std::uint8_t kind, const char16_t* name,
                                 const char* animation) {
    puppet::puppet_inf_t* record = shared.find(kind, shared_wstring_t(name));
    if (!record) return nullptr;
    const auto found = record->animations.find(shared_string_t(animation));
    return found == record->animations.end() ? nullptr : found->second.get();
}

// Falls back to one static empty list for a null animation or one without a source, so a size
// check fails cleanly instead of reading through null. The tests that index [0] directly rely on
// the animation having a part.
const std::vector<puppet::anime_part_t>& parts_of(const puppet::anime_inf_t* a) {
    static const std::vector<puppet::anime_part_t> none;
    return a && a->source ? *a->source->parts : none;
}

}  // namespace

// Each group key's kind letter, sprite suffix style and model flag; groups
// of the same letter fill one table, and only that letter reaches them.
TEST(PuppetDataTest, GroupKeysChooseKindSuffixStyleAndModelFlag) {
    // The groups "a", "s" and "m" are filed under their capitals, while "x" and "y" keep their own
    // letter. "s" and "S" therefore meet in table 'S', where p comes from the first and q from the
    // second.
    puppet::shared_t shared = read(R"({
        "a": {"p": {"X": [[8, "x"]]}},
        "s": {"p": {"X": [[8, "x"]]}},
        "m": {"p": {"X": [[8, "x"]]}},
        "S": {"q": {"X": [[8, "x"]]}},
        "M": {"p": {"X": [[8, "x"]]}},
        "x": {"p": {"X": [[8, "x"]]}},
        "ab": {"p": {"X": [[8, "x"]]}},
        "z": [1, 2],
        "y": {"p": [1], "r": {}}
    })");
    struct row_t {
        std::uint8_t kind;
        const char16_t* name;
        std::int32_t suffix_style, model_flag;
    };
    // The two 'S' rows show that the suffix style belongs to the record and not to the table: p
    // has style 1 from group "s", q has style 0 from group "S".
    for (const row_t& row : {row_t{'A', u"p", 1, 0}, row_t{'S', u"p", 1, 0}, row_t{'M', u"p", 0, 1},
                             row_t{'S', u"q", 0, 0}, row_t{'x', u"p", 0, 0}}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(row.kind)));
        const puppet::puppet_inf_t* record = shared.find(row.kind, shared_wstring_t(row.name));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->suffix_style, row.suffix_style);
        EXPECT_EQ(record->model_flag, row.model_flag);
    }
    EXPECT_EQ(shared.find('X', shared_wstring_t(u"p")), nullptr) << "kind 'x' is not kind 'X'";
    EXPECT_EQ(shared.kinds.count('a'), 0u) << "a two-letter group is skipped";
    EXPECT_EQ(shared.kinds.count('z'), 0u) << "a group that is no object is skipped";
    EXPECT_EQ(shared.find('y', shared_wstring_t(u"p")), nullptr) << "a puppet that is no object";
    EXPECT_EQ(shared.find('y', shared_wstring_t(u"r")), nullptr) << "an empty puppet makes no record";
}

TEST(PuppetDataTest, AttachPointsShadowIndicesAndDottedKeys) {
    // Keys of a dot and one letter are settings: ".l" lists attach names and ".s" shadow indices.
    // Each may be a list or a single value, as "feet" and "one" show.
    puppet::shared_t shared = read(R"({"m": {
        "feet": {".l": ["foot_L", "foot_R", null, [1]], ".s": [0, -1, 2, "3", null], ".q": [[8, "q"]],
                 ".ab": [[8, "x"]], "walk": [[8, "walk"]]},
        "one": {".l": "Hip", ".s": 4},
        "none": {".s": -1}
    }})");
    puppet::puppet_inf_t* feet = shared.find('M', shared_wstring_t(u"feet"));
    ASSERT_NE(feet, nullptr);
    ASSERT_EQ(feet->attach_names.size(), 2u) << "null and arrays are no text";
    EXPECT_EQ(feet->attach_names[0].view(), "foot_L") << "kept as written";
    EXPECT_EQ(feet->attach_names[1].view(), "foot_R");
    // From [0, -1, 2, "3", null] the negative index and the null drop out and the text "3" is read
    // as a number, leaving 0, 2, 3 in their order.
    EXPECT_EQ(feet->shadow_attach, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(anime(shared, 'M', u"feet", ".Q"), nullptr) << "a dot and one letter is reserved";
    EXPECT_NE(anime(shared, 'M', u"feet", ".AB"), nullptr) << "a dot and two letters is an animation";
    EXPECT_NE(anime(shared, 'M', u"feet", "WALK"), nullptr);

    puppet::puppet_inf_t* one = shared.find('M', shared_wstring_t(u"one"));
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->attach_names.size(), 1u);
    EXPECT_EQ(one->attach_names[0].view(), "Hip");
    EXPECT_EQ(one->shadow_attach, (std::vector<std::int32_t>{4}));
    // A settings key is enough to make a record, even when its one index is dropped as negative;
    // an empty puppet object makes none.
    ASSERT_NE(shared.find('M', shared_wstring_t(u"none")), nullptr);
    EXPECT_TRUE(shared.find('M', shared_wstring_t(u"none"))->shadow_attach.empty());
    EXPECT_EQ(one->model_flag, 0) << "only an animation sets the group's settings";
}

// Each part's flags say which elements follow; missing elements leave the
// fields at zero, and the count shares the duration's 8 bytes.
TEST(PuppetDataTest, PartsReadTheElementsTheirFlagsAskFor) {
    // The first element is a set of flags, and the values follow in fixed order: 1 a duration, 2 a
    // count, 4 a start, 8 a name. So [15, 0.25, 3, 0.5, "Jump"] has all four, and [4, 1.25] has a
    // start alone.
    puppet::shared_t shared = read(R"({"s": {"p": {
        "direct": [[8, "stand"]],
        "both": [[3, 1.5, 2]],
        "short": [[9]],
        "all": [[15, 0.25, 3, 0.5, "Jump"], [4, 1.25], [2, -7]],
        "mixed": [[8, "a"], 5, [], [null, "x"], ["8", "b"], [-2147483640, "c"]],
        "nothing": [[], "x"]
    }}})");
    const auto& direct = parts_of(anime(shared, 'S', u"p", "DIRECT"));
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].flags, puppet::part_has_name);
    EXPECT_EQ(direct[0].name.view(), "STAND");

    const auto& both = parts_of(anime(shared, 'S', u"p", "BOTH"));
    ASSERT_EQ(both.size(), 1u);
    // Duration and count were both given, and the count is written last into the low 32 bits. The
    // duration stays usable because those bits are the least significant of the double: a count of
    // 2 shifts 1.5 by about 4e-16.
    EXPECT_EQ(both[0].count(), 2);
    // 1.5 is 0x3FF8000000000000: the count replaces its low word.
    EXPECT_EQ(both[0].duration_or_count, 0x3FF8000000000002ull);
    EXPECT_EQ(both[0].duration(), std::bit_cast<double>(0x3FF8000000000002ull));
    EXPECT_GT(both[0].duration(), 1.5);
    EXPECT_LT(both[0].duration(), 1.5000001);

    const auto& short_part = parts_of(anime(shared, 'S', u"p", "SHORT"));
    ASSERT_EQ(short_part.size(), 1u);
    // The flags keep the bits for duration and name although neither value followed, so a set flag
    // does not prove that its field was filled.
    EXPECT_EQ(short_part[0].flags, 9);
    EXPECT_EQ(short_part[0].duration(), 0.0);
    EXPECT_TRUE(short_part[0].name.empty());

    const auto& all = parts_of(anime(shared, 'S', u"p", "ALL"));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].count(), 3);
    EXPECT_EQ(all[0].start, 0.5);
    EXPECT_EQ(all[0].name.view(), "JUMP");
    EXPECT_EQ(all[1].start, 1.25);
    EXPECT_EQ(all[2].count(), -7);
    // -7 is stored as the 32-bit pattern 0xFFFFFFF9 and not sign-extended; an extended value would
    // fill the high word and turn the shared duration into a NaN.
    EXPECT_EQ(all[2].duration_or_count >> 32, 0u) << "a count alone leaves the high word clear";

    const auto& mixed = parts_of(anime(shared, 'S', u"p", "MIXED"));
    ASSERT_EQ(mixed.size(), 3u) << "non-arrays, empty arrays and a first element that is no integer are skipped";
    EXPECT_EQ(mixed[0].name.view(), "A");
    EXPECT_EQ(mixed[1].name.view(), "B") << "a text holding a number reads as one";
    // -2147483640 is 0x80000008 as 32 bits. Dropping bit 31 leaves 8, the name flag, so the
    // element after it is read as a name.
    EXPECT_EQ(mixed[2].flags, puppet::part_has_name) << "bit 31 is the compiled end mark";
    EXPECT_EQ(mixed[2].name.view(), "C");

    EXPECT_EQ(anime(shared, 'S', u"p", "NOTHING"), nullptr) << "no part, no animation";
}

TEST(PuppetDataTest, SettingsObjectReadsPartsDepthBiasAndFollowUp) {
    // In an animation written as an object the second letter of a key picks the setting: A the
    // parts, P the depth bias, V the follow-up. The first letter does not matter, as "xP" and "_P"
    // show.
    puppet::shared_t shared = read(R"({"m": {"p": {
        "hit":   {"xA": [[8, "hit"]], "xP": [0.5], "xV": "stand"},
        "front": {"_P": [2, true], "?A": [[8, "a"]], "yA": [[8, "b"]], "zA": [7], "A": [[8, "c"]], "xQ": 1},
        "plain": {"xP": 0.75},
        "text":  {"xP": "0.5"},
        "empty": {"xP": []},
        "badv":  {"xV": 3},
        "onlyv": {"xV": "Idle"}
    }}})");
    const puppet::anime_inf_t* hit = anime(shared, 'M', u"p", "HIT");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(parts_of(hit).size(), 1u);
    EXPECT_FLOAT_EQ(hit->depth_bias, 0.5f);
    EXPECT_FALSE(hit->front);
    EXPECT_EQ(hit->follow_up.view(), "STAND");
    // NaN marks a start that was not given, which 0 could not do because it is a valid start.
    EXPECT_TRUE(std::isnan(hit->follow_up_start));
    EXPECT_EQ(hit->length, 0.0);
    EXPECT_TRUE(hit->timeline.empty());

    const puppet::anime_inf_t* front = anime(shared, 'M', u"p", "FRONT");
    ASSERT_NE(front, nullptr);
    EXPECT_FLOAT_EQ(front->depth_bias, 2.0f);
    // The second element of [2, true] sets this flag; a bias written as a lone number or a
    // one-element list leaves it off.
    EXPECT_TRUE(front->front);
    const auto& parts = parts_of(front);
    // The JSON library sorts object keys, so they stand as "?A", "A", "_P", "xQ", "yA", "zA"
    // whatever the order in the text. "yA" is the last one with a usable part, since [7] holds no
    // array, and so "B" remains.
    ASSERT_EQ(parts.size(), 1u) << "a later 'A' replaces the parts; one without parts changes nothing";
    EXPECT_EQ(parts[0].name.view(), "B");
    EXPECT_TRUE(front->follow_up.empty());

    const puppet::anime_inf_t* plain = anime(shared, 'M', u"p", "PLAIN");
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->depth_bias, 0.75f);
    // A bias alone makes an animation, but one without parts, so code that walks the parts has to
    // accept none.
    EXPECT_TRUE(parts_of(plain).empty());

    EXPECT_EQ(anime(shared, 'M', u"p", "TEXT"), nullptr) << "a depth bias as a text makes no animation";
    EXPECT_EQ(anime(shared, 'M', u"p", "EMPTY"), nullptr);
    EXPECT_EQ(anime(shared, 'M', u"p", "BADV"), nullptr);
    ASSERT_NE(anime(shared, 'M', u"p", "ONLYV"), nullptr);
    EXPECT_EQ(anime(shared, 'M', u"p", "ONLYV")->follow_up.view(), "IDLE");
    // An animation without a depth bias holds NaN, which keeps "not set" apart from a bias of 0.
    EXPECT_TRUE(std::isnan(anime(shared, 'M', u"p", "ONLYV")->depth_bias));
}

TEST(PuppetDataTest, EqualNamesShareOneStringWithinALoad) {
    puppet::shared_t shared = read(R"({"s": {
        "p": {"walk": [[8, "stand"]], "stand": [[8, "walk"]]},
        "q": {"walk": [[8, "stand"]]}
    }})");
    const puppet::anime_part_t& p_walk = parts_of(anime(shared, 'S', u"p", "WALK"))[0];
    const puppet::anime_part_t& q_walk = parts_of(anime(shared, 'S', u"q", "WALK"))[0];
    // Compares the storage and not the text: two puppets of one load that name the same animation
    // must hold the same string block.
    EXPECT_TRUE(p_walk.name.same_block(q_walk.name));
    const auto& p_animations = shared.find('S', shared_wstring_t(u"p"))->animations;
    const auto stand_key = p_animations.find(shared_string_t("STAND"));
    ASSERT_NE(stand_key, p_animations.end());
    EXPECT_TRUE(stand_key->first.same_block(p_walk.name)) << "an animation key and a part name";
}

TEST(PuppetDataTest, RootThatIsNoObjectReadsNothing) {
    EXPECT_TRUE(read(R"([{"s": {"p": {"walk": [[8, "walk"]]}}}])").kinds.empty());
}

// The data is read when the first holder asks, shared while any holder
// keeps it, and read again once all have let go; no file is empty data.
TEST(PuppetDataTest, SharedDataIsReadOncePerHoldingPeriod) {
    // Stands in for the data files. The file is put in place later, so the first request below
    // finds none.
    battle_data_test::record_fixture_t f;
    const auto put = [&](const char* json) {
        f.put_bytes("btPuppet", binvalue::json_to_document(nlohmann::json::parse(json)));
    };
    {
        // Held in a block of its own, since a holder that lived on would keep the empty data
        // shared and the file written next would not be read.
        const std::shared_ptr<puppet::shared_t> missing = puppet::get_shared();
        ASSERT_NE(missing, nullptr);
        EXPECT_TRUE(missing->kinds.empty());
    }
    put(R"({"s": {"p": {"walk": [[8, "one"]]}}})");
    std::shared_ptr<puppet::shared_t> first = puppet::get_shared();
    std::shared_ptr<puppet::shared_t> second = puppet::get_shared();
    EXPECT_EQ(first, second);
    EXPECT_EQ(parts_of(anime(*first, 'S', u"p", "WALK"))[0].name.view(), "ONE");

    // The file changes while second still holds the old data. Releasing first alone must not cause
    // a new read; the name becomes "TWO" once second has let go as well.
    put(R"({"s": {"p": {"walk": [[8, "two"]]}}})");
    first.reset();
    EXPECT_EQ(parts_of(anime(*puppet::get_shared(), 'S', u"p", "WALK"))[0].name.view(), "ONE")
        << "still held: not read again";
    second.reset();
    const std::shared_ptr<puppet::shared_t> again = puppet::get_shared();
    EXPECT_EQ(parts_of(anime(*again, 'S', u"p", "WALK"))[0].name.view(), "TWO");
}
