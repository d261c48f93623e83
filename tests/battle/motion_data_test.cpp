// The motion scripts: bodies read into keyed command groups, hit windows and
// travel factors; the document read into the table; look-ups by variant.
#include "battle/presentation/motion_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/presentation/fader_commands.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/transform_commands.h"
#include "battle_data/record_fixture.h"
#include "files/binvalue.h"
#include "files/binvalue_json.h"
#include "files/binvalue_writer.h"
#include "files/log_lines.h"
#include "olib/unbuilt.h"

namespace {

namespace Motion = orvik::Battle::Motion;
namespace binvalue = orvik::binvalue;
using Motion::motion_entry_t;

// A parsed document; its scalars stay in the bytes.
struct document_t {
    // Declared before root, so it is filled before the parse and destroyed after root. root refers
    // into this buffer: moving a document keeps the buffer, while a copy's root would still refer
    // to the first document's bytes.
    std::vector<std::uint8_t> bytes;
    binvalue::value_t root;

    explicit document_t(std::vector<std::uint8_t> data) : bytes(std::move(data)) {
        const std::uint8_t* pos = bytes.data();
        root = binvalue::parse(pos, bytes.data() + bytes.size());
    }
};

// The text is turned into the binary form first, so bodies can be written as JSON while the reader
// still works on binary values. Malformed text makes nlohmann's parse throw, which fails the test.
document_t parse_json(const char* json) { return document_t(binvalue::json_to_document(nlohmann::json::parse(json))); }

// A group as the test writes it: its key and its commands' type ids.
struct group_t {
    double time;
    bool after_travel;
    std::vector<std::int32_t> types;
};

std::vector<group_t> groups_of(const motion_entry_t& entry) {
    std::vector<group_t> out;
    for (const auto& [key, commands] : entry.commands) {
        group_t group{key.time, key.after_travel, {}};
        for (const auto& command : commands) group.types.push_back(command->type_id);
        out.push_back(group);
    }
    return out;
}

constexpr double none = std::numeric_limits<double>::quiet_NaN();

class MotionDataTest : public ::testing::Test {
protected:
    // The table and the makers are global, so each test starts with an empty table and the full
    // install, whatever the test before it left. The destructor clears both again for tests
    // outside this fixture.
    MotionDataTest() {
        Motion::reset_motion_table();
        Motion::reset_motion_makers();
        Motion::install_motion_makers();
    }
    ~MotionDataTest() override {
        Motion::reset_motion_table();
        Motion::reset_motion_makers();
    }

    motion_entry_t read(const char* body_json) {
        // The body and its bytes die when this function returns, so whatever the commands in the
        // entry keep, such as names, has to be their own copy.
        const document_t body = parse_json(body_json);
        motion_entry_t entry;
        // EXPECT is used because ASSERT needs a function that returns void. After a failure the
        // null check below skips the reading, and the entry comes back empty.
        EXPECT_TRUE(body.root.is_array());
        if (const binvalue::array_t* elements = body.root.array()) Motion::read_motion_body(*elements, entry);
        return entry;
    }

    void put_document(const char* json) {
        f.put_bytes("btMotion", binvalue::json_to_document(nlohmann::json::parse(json)));
    }

    battle_data_test::record_fixture_t f;
};

// Keys, windows and travel factor of the bodies; a window given as NaN
// stands for an empty one.
struct body_case_t {
    const char* what;
    const char* body;
    std::vector<group_t> groups;
    double travel;
    // window0 takes the marks timed from the start, window1 those timed after travel. A mark
    // begins at the current key's time and ends its own length later.
    std::pair<double, double> window0{none, none};
    std::pair<double, double> window1{none, none};
};

// An array's first element is its type id. Id 0 sets the key for what follows and id 5 widens a
// window; neither becomes a command. In the fixture body [0,0.5,8] sets the key to 0.5 after
// travel, so commands 10 and 1 land there, [5] gives the second window 0.5 to 0.5 + 0.5 = 1.0, and
// the closing 0.25 is the travel factor.
TEST_F(MotionDataTest, BodiesGiveKeyedGroupsWindowsAndTravel) {
    // Window marks merge into one span: 0.2 to 0.3 and 0.6 to 0.7 give 0.2 to 0.7, gap included.
    // Groups with equal keys merge even when another stands between them: types 2 and 9 both end
    // up under 0.5 after travel.
    const std::vector<body_case_t> cases = {
        {"the fixture body", R"([[0,0.3],[2,"attack"],[0,0.5,8],[10,0.2,0,1],[5],[1],0.25])",
         {{0.3, false, {2}}, {0.5, true, {10, 1}}},
         0.25,
         {none, none},
         {0.5, 1.0}},
        {"a leading number is the travel factor; nothing after it is read", R"([0.4,[1],[6]])", {}, 0.4},
        {"a body of arrays only has no travel factor", R"([[1]])", {{0.0, false, {1}}}, 0.0},
        {"a time mark without parameters keeps the key", R"([[0,0.3,8],[0],[1]])", {{0.3, true, {1}}}, 0.0},
        {"a time mark with one parameter counts from the start", R"([[0,0.3,8],[0,0.2],[1]])",
         {{0.2, false, {1}}},
         0.0},
        {"a time mark that is not a number changes nothing", R"([[0,0.3,8],[0,null,0],[1]])",
         {{0.3, true, {1}}},
         0.0},
        {"a window mark without parameters lasts 0.5 s", R"([[0,0.3],[5]])", {}, 0.0, {0.3, 0.8}},
        {"a longer window mark at the same time extends the end", R"([[0,0.3],[5],[5,1.0]])", {}, 0.0, {0.3, 1.3}},
        {"two window marks span both", R"([[0,0.2],[5,0.1],[0,0.6],[5,0.1]])", {}, 0.0, {0.2, 0.7}},
        {"equal times keep document order; after-travel keys sort last",
         R"([[0,0.5,8],[2,"a"],[0,0.5],[3,"b"],[4],[0,0.5,8],[9,"c"]])",
         {{0.5, false, {3, 4}}, {0.5, true, {2, 9}}},
         0.0},
        {"empty arrays and ids outside 0 to 25 are skipped", R"([[],[26,1],[-1],["pop"],[1]])",
         {{0.0, false, {1}}},
         0.0},
        {"a type id that is a word is skipped, not read as a time mark", R"([["wide",0.7],[1]])",
         {{0.0, false, {1}}},
         0.0},
        {"a time mark whose time is a word changes nothing", R"([[0,0.3,8],[0,"wide",0],[1]])",
         {{0.3, true, {1}}},
         0.0},
        {"a window mark whose length is a word lasts 0.5 s", R"([[0,0.3],[5,"wide"]])", {}, 0.0, {0.3, 0.8}},
    };
    for (const body_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const motion_entry_t entry = read(c.body);
        const std::vector<group_t> groups = groups_of(entry);
        // A failed ASSERT leaves the test, which keeps the loop below from indexing past the end
        // of the expected list.
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_DOUBLE_EQ(groups[i].time, c.groups[i].time) << i;
            EXPECT_EQ(groups[i].after_travel, c.groups[i].after_travel) << i;
            EXPECT_EQ(groups[i].types, c.groups[i].types) << i;
        }
        EXPECT_DOUBLE_EQ(entry.travel_factor, c.travel);
        const std::pair<double, double> windows[2] = {c.window0, c.window1};
        for (int group = 0; group < 2; ++group) {
            const Motion::motion_window_t& window = entry.windows[group];
            if (std::isnan(windows[group].first)) {
                EXPECT_TRUE(window.empty()) << "group " << group;
            } else {
                // EXPECT_DOUBLE_EQ allows a few units in the last place, since a sum such as 0.3 +
                // 0.5 need not be exactly 0.8.
                EXPECT_DOUBLE_EQ(window.window_begin, windows[group].first) << "group " << group;
                EXPECT_DOUBLE_EQ(window.window_end, windows[group].second) << "group " << group;
            }
        }
    }
}

// A duration that is not a number lowers the begin but leaves the end, so
// the window stays empty.
TEST_F(MotionDataTest, AWindowOfNoLengthOnlyLowersItsBegin) {
    // JSON has no NaN, so this body is written by hand: an outer array around [0, 0.3] and [5,
    // NaN].
    binvalue::writer_t w(true);
    w.begin_array();
    w.begin_array();
    w.put_int(0);
    w.put_number(0.3);
    w.end();
    w.begin_array();
    w.put_int(5);
    w.put_number(std::numeric_limits<double>::quiet_NaN());
    w.end();
    w.end();
    std::vector<std::uint8_t> bytes;
    w.finish(bytes);
    const document_t body(std::move(bytes));
    motion_entry_t entry;
    Motion::read_motion_body(*body.root.array(), entry);
    EXPECT_DOUBLE_EQ(entry.windows[0].window_begin, 0.3);
    // 0.3 + NaN is NaN, and an ordered comparison with NaN is false, so the end stays at the
    // lowest double. The begin of 0.3 lies above it, and the window counts as empty.
    EXPECT_EQ(entry.windows[0].window_end, -std::numeric_limits<double>::max());
    EXPECT_TRUE(entry.windows[0].empty());
}

TEST_F(MotionDataTest, TheMakersReadTheirParameters) {
    // Without a time mark the five commands share the starting key, time 0, so the first group
    // holds them in document order. The 99 is an extra parameter that does not stop quit_t from
    // being made.
    const motion_entry_t entry = read(R"([[6,4096],[6],[1,99],[2,"attack",0.5],[18,1]])");
    const auto& commands = entry.commands.begin()->second;
    ASSERT_EQ(commands.size(), 5u);
    const auto* marked = dynamic_cast<const Motion::pop_t*>(commands[0].get());
    const auto* plain = dynamic_cast<const Motion::pop_t*>(commands[1].get());
    ASSERT_TRUE(marked && plain);
    EXPECT_TRUE(marked->marked());
    EXPECT_EQ(plain->value, 0);
    EXPECT_NE(dynamic_cast<const Motion::quit_t*>(commands[2].get()), nullptr);
    const auto* anime = dynamic_cast<const Motion::anime_t*>(commands[3].get());
    ASSERT_NE(anime, nullptr);
    // The script's "attack" is kept in upper case, so code that compares names has to use that
    // form.
    EXPECT_EQ(anime->name.view(), "ATTACK");
    EXPECT_DOUBLE_EQ(anime->hold_time, 0.5);
    const auto* fade = dynamic_cast<const Motion::fade_t*>(commands[4].get());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, 1.0);
}

// A type without its maker reads into a stand-in that keeps its type and
// gives no node.
TEST_F(MotionDataTest, ATypeWithoutItsMakerReadsIntoAStandIn) {
    // Undoes the constructor's install, so type 18, which the test above reads as a fade_t, has no
    // maker.
    Motion::reset_motion_makers();
    const motion_entry_t entry = read(R"([[18,1]])");
    const auto& commands = entry.commands.begin()->second;
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_NE(dynamic_cast<const Motion::stand_in_command_t*>(commands[0].get()), nullptr);
    EXPECT_EQ(commands[0]->type_id, 18);
}

TEST_F(MotionDataTest, LookUpsFallBackToVariantZeroOnlyForOtherVariants) {
    put_document(R"({
        "7": {"0": [[0,0.1],[1]]},
        "8": {"3": [[1]]},
        "07": {"0": [[2,"x"],0.4], "zero": 5},
        " 12abc": {"0": []},
        "9": [[1]]
    })");
    // find_motion takes the variant first, then the motion. Motion 7 has only variant 0, so asking
    // for 3 gives the same entry. Motion 8 has only variant 3, and asking for 0 gives null because
    // the fall-back does not run the other way.
    const motion_entry_t* seven = Motion::find_motion(0, 7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(Motion::find_motion(3, 7), seven);
    EXPECT_EQ(Motion::find_motion(0, 8), nullptr);
    EXPECT_NE(Motion::find_motion(3, 8), nullptr);
    EXPECT_EQ(Motion::find_motion(3, 9), nullptr) << "a motion that is no object is skipped";
    // "07" and "7" name one entry; " 12abc" reads as 12, and "zero" as 0
    // but holds no array.
    EXPECT_DOUBLE_EQ(seven->travel_factor, 0.4);
    std::size_t commands = 0;
    for (const auto& [key, list] : seven->commands) commands += list.size();
    EXPECT_EQ(commands, 2u);
    // An empty array still makes an entry, so this motion is found although it has no commands.
    EXPECT_NE(Motion::find_motion(0, 12), nullptr);
    EXPECT_EQ(Motion::motion_table().at(7).size(), 1u);
}

TEST_F(MotionDataTest, WithoutTheDocumentEveryLookUpTriesAgain) {
    // A failed look-up leaves the table empty and does not count as a load, so the document put in
    // afterwards is found without a reset.
    EXPECT_EQ(Motion::find_motion(0, 7), nullptr);
    EXPECT_TRUE(Motion::motion_table().empty());
    put_document(R"({"7": {"0": [[1]]}})");
    EXPECT_NE(Motion::find_motion(5, 7), nullptr);
}

TEST_F(MotionDataTest, LoadingNamesTheStandInsOnce) {
    // A name is reported once, so reports left by earlier tests have to be forgotten, or the lines
    // counted below would be missing.
    orvik::unbuilt::forget_reports();
    // Only the end mark and the damage node are built here.
    Motion::reset_motion_makers();
    Motion::install_command_maker(Motion::quit_t::type, [](Motion::param_cursor_t&) {
        return std::make_shared<Motion::quit_t>();
    });
    Motion::node_makers().damage = [](const std::shared_ptr<Motion::motion_t>&, double,
                                      const std::shared_ptr<Motion::shared_t>&) { return Motion::node_ref(); };
    files_test::log_lines_t log;
    put_document(R"({"7": {"0": [[1]]}})");
    Motion::load_motions();
    // Empties the table so that the second load reads the document again; a count of 1 then shows
    // that the names are not repeated.
    Motion::reset_motion_table();
    Motion::load_motions();
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Not built yet: the motion command fade_t."), 1u) << text;
    EXPECT_EQ(count("Not built yet: the motion command re_store_t."), 1u);
    EXPECT_EQ(count("Not built yet: the motion's cover node."), 1u);
    EXPECT_EQ(count("Not built yet: the unit mover."), 1u);
    EXPECT_EQ(count("the motion's damage node"), 0u);
    EXPECT_EQ(count("the motion command quit_t"), 0u);
}

// A parameter of the wrong kind keeps its default, and the document's
// reading names the refused value once with its motion and command; a text
// that holds a number still reads as that number.
TEST_F(MotionDataTest, AParameterOfTheWrongKindKeepsItsDefaultAndIsLogged) {
    files_test::log_lines_t log;
    // Goes through the document rather than read(), because the log lines name the motion and its
    // variant, here 7/3.
    put_document(R"({"7": {"3": [[15,0.5,"wide"],[2,5,0.5],[3,"stand","five"],[9,[1],"all",0.5],[15,"0.25",2]]}})");
    const motion_entry_t* entry = Motion::find_motion(3, 7);
    ASSERT_NE(entry, nullptr);
    const auto& commands = entry->commands.begin()->second;
    ASSERT_EQ(commands.size(), 5u);

    const auto* flat = dynamic_cast<const Motion::scaling_t*>(commands[0].get());
    ASSERT_NE(flat, nullptr);
    EXPECT_DOUBLE_EQ(flat->duration, 0.5);
    EXPECT_EQ(flat->scale_x, 1.0f) << "a word is no width";
    EXPECT_EQ(flat->scale_y, 1.0f);
    const auto* anime = dynamic_cast<const Motion::anime_t*>(commands[1].get());
    ASSERT_NE(anime, nullptr);
    EXPECT_EQ(anime->name.view(), "") << "a number is no name";
    EXPECT_DOUBLE_EQ(anime->hold_time, 0.5);
    const auto* begin = dynamic_cast<const Motion::begin_anime_t*>(commands[2].get());
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->name.view(), "STAND");
    // This 5 is the default, not a reading of the word "five", which the log below refuses.
    EXPECT_EQ(begin->identifier, 5);
    const auto* sound = dynamic_cast<const Motion::sound_t*>(commands[3].get());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->name.length(), 0u);
    EXPECT_EQ(sound->conditions, 0);
    // Refused values still take up their places, so 0.5 is read as the third parameter and not
    // moved forward.
    EXPECT_FLOAT_EQ(sound->volume, 0.5f);
    const auto* counted = dynamic_cast<const Motion::scaling_t*>(commands[4].get());
    ASSERT_NE(counted, nullptr);
    EXPECT_DOUBLE_EQ(counted->duration, 0.25);
    EXPECT_EQ(counted->scale_x, 2.0f);

    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    // Parameters count from 1 after the type id: in [15,0.5,"wide"] the word is parameter 2.
    for (const char* line : {"btMotion 7/3: command 15 parameter 2 refuses \"wide\"; the default stays.",
                             "btMotion 7/3: command 2 parameter 1 refuses 5; the default stays.",
                             "btMotion 7/3: command 3 parameter 2 refuses \"five\"; the default stays.",
                             "btMotion 7/3: command 9 parameter 1 refuses an array; the default stays.",
                             "btMotion 7/3: command 9 parameter 2 refuses \"all\"; the default stays."}) {
        const std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
        if (at != std::string::npos) EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "once: " << line;
    }
    EXPECT_EQ(text.find("command 15 parameter 1"), std::string::npos) << "a text that holds a number reads";
}

}  // namespace
