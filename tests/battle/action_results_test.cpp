// The end-of-action results of an active skill: the messages in their fixed
// order of kinds, the level-up cues, the "Karuma" and item popups timed by
// the running delay, one sound per shown item list, and the rewards record
// freed in every case.
#include "battle/presentation/action_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/demo_program_fixture.h"
#include "battle/active_fixture.h"
#include "battle/advance_step.h"
#include "battle/effect_test_outputs.h"
#include "battle/hud/karma_state.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/view_unit.h"
#include "battle/stage_units_fixture.h"
#include "battle/system/system.h"
#include "battle_data/stage_recorder.h"
#include "common/service_fakes.h"
#include "data/battle_texts.h"
#include "data/stage.h"
#include "files/binvalue_json.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/text_format.h"
#include "olib/unbuilt.h"
#include "olib/update_v2.h"
#include "script/host_battle.h"

namespace {

using namespace active_test;
namespace Battle = orvik::Battle;
namespace Motion = orvik::Battle::Motion;
using Logic::active_rewards_t;

// The tests' clock moves in steps of this size, and expect_events() allows a tolerance of two of
// them.
constexpr double step_seconds = 0.01;
constexpr gameid::UNIT_ID other = 9;
constexpr gameid::UNIT_ID unseen = 10;  // no view unit
// The item names in the fixture's btText are keyed by these ids in decimal: 0x11000001 is
// 285212673, the key of "Herb". An id changed here needs its key changed there.
constexpr gameid::ITEM_ID herb = 0x11000001;    // image 203
constexpr gameid::ITEM_ID stone = 0x12000001;   // image 202
constexpr gameid::ITEM_ID charm = 0x13000001;   // image 201
constexpr gameid::ITEM_ID relic = 0x14000001;   // image 204
constexpr gameid::ITEM_ID ticket = 0x15000001;  // no popup picture

// The HUD and the sounds on one clock: what happened, and when.
struct event_t {
    // The fixture's clock when the call arrived, in seconds. An event made inside show(), before
    // any run_for(), has the time 0.
    double time;
    std::string what;
    bool operator==(const event_t&) const = default;
};

// Stands in for both output services, so karma changes and sounds land in one list in their true
// order. Messages and popups are kept without a time, because show() makes them at once.
struct recorder_t final : Battle::results_hud_t, Motion::motion_sounds_t {
    void post_message(const orvik::shared_wstring_t& text) override { messages.emplace_back(text.view()); }
    void popup_over_unit(const std::shared_ptr<Battle::View::unit_t>& unit, std::int32_t image, std::int32_t count,
                         const std::shared_ptr<void>& handle, bool large) override {
        popups.push_back({unit->unit_key(), image, count, large, handle});
    }
    void show_karuma(std::int32_t value) override { events.push_back({*now, "karuma " + std::to_string(value)}); }
    void play_se(std::u16string_view name, float volume) override {
        // The name is narrowed character by character, which is enough for plain ASCII names.
        // std::to_string writes a float with six decimals, hence "se071 1.000000" in the
        // expectations.
        events.push_back({*now, std::string(name.begin(), name.end()) + " " + std::to_string(volume)});
    }
    void play_voice(gameid::RACE_ID, std::int32_t) override {}

    struct popup_t {
        gameid::UNIT_ID unit;
        std::int32_t image, count;
        bool large;
        // Weak, so that recording a popup does not keep its handle alive. Whether the handle has
        // expired then tells if the timer that owned it has run.
        std::weak_ptr<void> handle;
    };
    // Must be set before a karma value or a sound arrives, since both read through it.
    // post_message() and popup_over_unit() work without it.
    const double* now = nullptr;
    std::vector<std::u16string> messages;
    std::vector<popup_t> popups;
    std::vector<event_t> events;
};

class ActionResultsTest : public ::testing::Test {
protected:
    // Builds a user, an action and its computer, but runs no skill: each test writes the rewards
    // by hand and calls show().
    ActionResultsTest() {
        w.world.load();
        // Table "0" holds the message formats and table "2" the item names. The letters are short
        // marks the tests can tell apart: in 231 to 236 a "1" marks the text for a single item and
        // a "*" the one for several. Entry 237 is a plain string instead of a pair, which
        // exercises the fallback to string 0.
        w.world.records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(R"({
            "0": {"226": ["", "K%d"], "227": ["", "F%d"], "228": ["", "E%d"], "229": ["", "%s E%d"],
                  "230": ["", "%s L%d"],
                  "235": ["", "D1%s%s:%d"], "236": ["", "D*%s%s:%d"], "231": ["", "T1%s%s:%d"],
                  "232": ["", "T*%s%s:%d"], "233": ["", "P1%s%s:%d"], "234": ["", "P*%s%s:%d"],
                  "237": "S%s%s:%d", "238": ["", "S*%s%s:%d"]},
            "2": {"285212673": "Herb", "301989889": "Stone", "318767105": "Charm", "335544321": "Relic",
                  "352321537": "Ticket"}})")));
        // The bytes were replaced after the world had loaded, so the table has to be marked for
        // loading again before its new texts are used.
        w.world.records.reload(texts);
        // Effect 1024 is the one shown for a level rise; spawned_rises() counts it by this id.
        w.world.records.put("btEffect", std::vector<orvik::Info::effectinf_t>{battle_test::record_at_actor(1024)});
        w.world.records.reload(orvik::Info::effect_table());
        hero_unit = w.world.add_human(hero, {2, 2});
        input = w.input_for(*hero_unit, poke, {2, 3});
        output = Logic::make_active_computer(*input, 0);
        // An empty record for the test to fill. show() takes it away, so a test that shows twice
        // must put a new one here first.
        output->rewards = std::make_unique<active_rewards_t>();

        // The timers started by show() go into this container, which run_for() steps by hand.
        // Without it nothing delayed could be observed.
        orvik::UpdateV2::publish_advancer_container(advancers);
        recorder->now = &now;
        Battle::ResultsHud.install(recorder);
        Motion::MotionSounds.install(recorder);
        Battle::EffectOutputs.install(effects);
    }
    // The views go first, while the container and the services are still in place. After that the
    // globals are reset, so the next test does not meet this one's clock or recorder.
    ~ActionResultsTest() override {
        views.clear();
        suiciders->drain();
        orvik::UpdateV2::publish_advancer_container(nullptr);
        test_services::uninstall_all_services();
    }

    // Forwards set_needs_load() to the free function, so the text table can be passed to
    // records.reload() just as the effect table is.
    struct bt_text_table_t {
        void set_needs_load() { orvik::Info::set_bt_text_needs_load(); }
    };

    // Valid until show(), which leaves output->rewards null.
    active_rewards_t& record() { return *output->rewards; }
    // Makes a unit visible to the results. The vector keeps the view alive; a key that was not
    // passed here, such as unseen, counts as a unit without a view. The column is the key modulo
    // 6, so key 9 stands at 3 and key 50 at 2.
    void view(gameid::UNIT_ID key, const char16_t* name) {
        Battle::View::unit_init_t init;
        init.key = key;
        init.name = orvik::shared_wstring_t(std::u16string_view(name));
        init.cell_x = static_cast<std::int32_t>(key % 6);
        views.push_back(orvik::pre_shared::make_shared<Battle::View::unit_t>(std::move(init)));
    }
    // Fills just the fields the results read: gain[0] is the number of levels won and after[3] the
    // level reached. For instance level_up(40, 2, 7) on the user gives "E40" and "Hero L7", so the
    // message shows the new level and not the gain.
    static Logic::level_up_t level_up(std::int32_t experience, std::int32_t levels, std::int32_t level_after) {
        Logic::level_up_t entry;
        entry.experience = experience;
        entry.gain[0] = levels;
        entry.after[3] = level_after;
        return entry;
    }
    void show() { Battle::show_action_results(*output); }
    // The step count is rounded, so a quotient just under a whole number does not lose a step. The
    // clock moves before the timers run, so a callback on the first step records 0.01 and not 0.
    void run_for(double seconds) {
        for (int i = 0, n = static_cast<int>(std::lround(seconds / step_seconds)); i < n; ++i) {
            now += step_seconds;
            orvik::test::advance_step(*advancers, step_seconds);
        }
    }
    // The events so far against (delay, what): a timer of D runs its
    // callback on the step that passes D, the first step for D = 0.
    void expect_events(const std::vector<event_t>& expected) const {
        const std::vector<event_t>& got = recorder->events;
        // Ends the helper on a different count, so the loop cannot index past the shorter list.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].what, expected[i].what);
            // The window runs from the expected delay to 0.02 later. Events made inside show() are
            // written with -step_seconds, which gives a window from -0.01 to 0.01 around their
            // time of 0.
            EXPECT_GE(got[i].time, expected[i].time);
            EXPECT_LE(got[i].time, expected[i].time + 2 * step_seconds);
        }
    }
    std::size_t spawned_rises() const {
        std::size_t n = 0;
        // Adds the comparison as 0 or 1, so other effects do not count.
        for (const auto& spawn : effects->spawns) n += spawn.request.id == 1024;
        return n;
    }

    field_world_t w;
    bt_text_table_t texts;
    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::action_input_t> input;
    std::shared_ptr<Logic::active_computer_t> output;
    std::shared_ptr<orvik::advancer::container_t> advancers = std::make_shared<orvik::advancer::container_t>();
    std::shared_ptr<orvik::suicider::container_t> suiciders = orvik::suicider::container_registry_get(0x7E5A);
    std::shared_ptr<recorder_t> recorder = std::make_shared<recorder_t>();
    std::shared_ptr<battle_test::recorded_outputs_t> effects = std::make_shared<battle_test::recorded_outputs_t>();
    std::vector<std::shared_ptr<Battle::View::unit_t>> views;
    // Moved by run_for(). A test that loops over cases and checks delays must set it back to 0 for
    // each case.
    double now = 0.0;
};

// The fields are filled in a different order from the one expected: ready texts first, then the
// "Karuma" total, the items, the money and last the experience.
TEST_F(ActionResultsTest, MessagesArePostedByKindWhateverTheOrderTheyWereComputedIn) {
    view(other, u"Bo");
    record().level_ups[other] = level_up(12, 0, 0);
    record().money_gain = 300;
    record().drops[herb][other] = 1;
    record().karuma_by_unit[other] = 3;
    // These texts are posted as they stand, without a format, one message each.
    record().items_list = {orvik::shared_wstring_t(std::u16string_view(u"caught")),
                           orvik::shared_wstring_t(std::u16string_view(u"named"))};
    show();
    EXPECT_EQ(recorder->messages,
              (std::vector<std::u16string>{u"caught", u"named", u"K3", u"D1Herb:1", u"F300", u"Bo E12"}));
    EXPECT_FALSE(output->rewards) << "the record is freed";

    // A record without anything to show posts nothing; no record, nothing.
    recorder->messages.clear();
    output->rewards = std::make_unique<active_rewards_t>();
    // An entry in level_ups is not enough for a message: experience, levels and money must each
    // reach 1.
    record().money_gain = 0;
    record().level_ups[other] = level_up(0, 0, 0);
    show();
    EXPECT_TRUE(recorder->messages.empty());
    EXPECT_FALSE(output->rewards);
    show();
    EXPECT_TRUE(recorder->messages.empty());
}

// Three formats are involved: 228 without a name for the user, 229 with the name for another unit,
// and 230 for a rise, which has the name even for the user. A unit without a view falls back to
// 228, and its rise gives no message, effect or sound.
TEST_F(ActionResultsTest, TheUsersEntryNeverNamesItsUnitOthersAreNamedWhenSeen) {
    struct case_t {
        const char* what;
        gameid::UNIT_ID key;
        Logic::level_up_t entry;
        std::vector<std::u16string> messages;
        std::size_t rises;
    } cases[] = {
        {"the user", 1, level_up(40, 0, 0), {u"E40"}, 0},
        {"another unit", other, level_up(40, 0, 0), {u"Bo E40"}, 0},
        {"a unit without a view", unseen, level_up(40, 1, 3), {u"E40"}, 0},
        {"the user rising", 1, level_up(40, 2, 7), {u"E40", u"Hero L7"}, 1},
        {"another rising", other, level_up(0, 1, 4), {u"Bo L4"}, 1},
    };
    view(1, u"Hero");
    view(other, u"Bo");
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->messages.clear();
        recorder->events.clear();
        // The recorders outlive a case, so they are emptied here; otherwise the counts would add
        // up over the table.
        effects->spawns.clear();
        output->rewards = std::make_unique<active_rewards_t>();
        record().level_ups[c.key] = c.entry;
        show();
        EXPECT_EQ(recorder->messages, c.messages);
        EXPECT_EQ(spawned_rises(), c.rises);
        EXPECT_EQ(recorder->events.size(), c.rises) << "a sound with each rise";
        // The clock is not stepped in this test, so a time of 0 shows that the sound was played
        // inside show().
        for (const event_t& e : recorder->events) EXPECT_EQ(e.time, 0.0) << "at once";
    }
}

// Each rise adds 0.75 seconds to the running delay, so after two of them the viewer changes at
// 1.5. It receives karuma_after, here 77, while the message "K1" shows the sum gained.
TEST_F(ActionResultsTest, TheUsersEntryComesFirstAndEachRiseDelaysTheKarumaViewer) {
    // The user's key above the other's, so key order alone would put it last.
    output->user->unit_key = 50;
    view(50, u"Hero");
    view(other, u"Bo");
    record().level_ups[other] = level_up(5, 1, 2);
    record().level_ups[50] = level_up(6, 1, 9);
    record().karuma_by_unit[other] = 1;
    record().karuma_after = 77;
    show();
    EXPECT_EQ(recorder->messages, (std::vector<std::u16string>{u"K1", u"E6", u"Hero L9", u"Bo E5", u"Bo L2"}));
    EXPECT_EQ(spawned_rises(), 2u);
    run_for(2.0);
    expect_events({{-step_seconds, "se071 1.000000"}, {-step_seconds, "se071 1.000000"}, {1.5, "karuma 77"}});
}

TEST_F(ActionResultsTest, KarumaPopupsShareOneHandleAndTheirCountSetsTheStep) {
    struct case_t {
        std::int32_t first, second;
        bool large;
        double item_delay;  // when the item list's sound follows the popups
    } cases[] = {
        {2, 6, true, 7 * 0.07},
        {2, 4, false, 5 * 0.175},
    };
    view(other, u"Bo");
    view(unseen + 1, u"Cy");
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.second);
        recorder->popups.clear();
        recorder->events.clear();
        now = 0.0;
        output->rewards = std::make_unique<active_rewards_t>();
        // The third unit has no view and so gets no popup, which leaves two for "Karuma" and one
        // for the relic.
        record().karuma_by_unit = {{other, c.first}, {unseen + 1, c.second}, {unseen, 3}};
        record().karuma_after = 20;
        record().drops[relic][other] = 2;
        show();
        ASSERT_EQ(recorder->popups.size(), 3u) << "two for the seen units, one for the item";
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(recorder->popups[i].image, 206);
            EXPECT_EQ(recorder->popups[i].large, c.large);
        }
        EXPECT_EQ(recorder->popups[0].count, c.first);
        EXPECT_EQ(recorder->popups[1].count, c.second);
        // Neither handle is ordered before the other when both have the same owner. This compares
        // ownership without locking the weak pointers.
        EXPECT_FALSE(recorder->popups[0].handle.owner_before(recorder->popups[1].handle) ||
                     recorder->popups[1].handle.owner_before(recorder->popups[0].handle));
        EXPECT_EQ(recorder->popups[2].image, 204);
        EXPECT_EQ(recorder->popups[2].large, c.large) << "the items follow the Karuma flag";
        // One second covers the longer case, whose items come at 0.875, so no timer is left to run
        // into the next case.
        run_for(1.0);
        expect_events({{0.0, "karuma 20"}, {c.item_delay, "se071 1.000000"}});
        for (const auto& popup : recorder->popups) EXPECT_TRUE(popup.handle.expired());
    }
}

// taken_plain is the third list and taken_players the fourth. The herbs are announced but get no
// popup, and the stone's sound still comes at delay 0, so the third list takes no time either.
TEST_F(ActionResultsTest, TheThirdListPostsItsItemsButShowsAndDelaysNothing) {
    view(other, u"Bo");
    record().taken_plain[herb][other] = 2;
    record().taken_players[stone][other] = 1;
    show();
    EXPECT_EQ(recorder->messages, (std::vector<std::u16string>{u"P*Herb:2", u"SStone:1"}));
    ASSERT_EQ(recorder->popups.size(), 1u);
    EXPECT_EQ(recorder->popups[0].image, 202);
    EXPECT_FALSE(recorder->popups[0].large) << "no Karuma, no large flag";
    run_for(2.0);
    SCOPED_TRACE("only the fourth list sounds, at once");
    expect_events({{0.0, "se071 1.000000"}});
}

// The counts of all receivers of an item are summed, seen or not: 1 takes the text for one, more
// than 1 the text for several, and less than 1 posts nothing. In "nothing given", 1 and -1 cancel
// out to 0.
TEST_F(ActionResultsTest, AnItemsTotalChoosesTheTextForOneOrForSeveral) {
    struct case_t {
        const char* what;
        Logic::item_tally_t tally;
        std::vector<std::u16string> messages;
    } cases[] = {
        {"one", {{charm, {{other, 1}}}}, {u"T1Charm:1"}},
        {"two receivers", {{charm, {{other, 1}, {unseen, 1}}}}, {u"T*Charm:2"}},
        {"several to one", {{charm, {{unseen, 5}}}}, {u"T*Charm:5"}},
        {"nothing given", {{charm, {{other, 1}, {unseen, -1}}}}, {}},
        {"by item id", {{stone, {{other, 1}}}, {herb, {{other, 3}}}}, {u"T*Herb:3", u"T1Stone:1"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->messages.clear();
        output->rewards = std::make_unique<active_rewards_t>();
        record().taken_flagged = c.tally;
        show();
        EXPECT_EQ(recorder->messages, c.messages);
    }
    // Without a string 1 the entry's string 0 serves; a missing text is an
    // empty message, still posted.
    recorder->messages.clear();
    output->rewards = std::make_unique<active_rewards_t>();
    record().taken_players[ticket][other] = 1;
    record().taken_flagged[ticket][other] = 4;
    // A total of 0 posts no "Karuma" message, so just the two item messages are expected.
    record().karuma_by_unit[other] = 0;
    show();
    EXPECT_EQ(recorder->messages, (std::vector<std::u16string>{u"T*Ticket:4", u"STicket:1"}));
    recorder->messages.clear();
    // An empty table "0" takes every format away, including 227 for the money.
    w.world.records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(R"({"0": {}})")));
    w.world.records.reload(texts);
    output->rewards = std::make_unique<active_rewards_t>();
    record().money_gain = 1;
    show();
    EXPECT_EQ(recorder->messages, (std::vector<std::u16string>{u""}));
}

// The popups are all made inside show(); what waits is the timer that holds each handle and, for
// the first item of a list, plays the sound.
TEST_F(ActionResultsTest, ThreeShownItemsOfOneListSoundOnceWhenTheFirstsTurnComes) {
    view(other, u"Bo");
    // The stone's count of 4 for the unseen unit adds no popup and no delay. The ticket has no
    // picture, so it adds none either.
    record().drops = {{herb, {{other, 1}}}, {stone, {{other, 1}, {unseen, 4}}}, {charm, {{other, 2}}},
                      {ticket, {{other, 1}}}};
    record().taken_flagged[relic][other] = 1;
    show();
    std::vector<std::int32_t> images, counts;
    for (const auto& popup : recorder->popups) {
        images.push_back(popup.image);
        counts.push_back(popup.count);
    }
    EXPECT_EQ(images, (std::vector<std::int32_t>{203, 202, 201, 204})) << "nothing for a unit without a view";
    EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 1, 2, 1}));
    // Stops between the herb's turn at 0 and the stone's at about 0.394, so the first handle is
    // gone and the second still held.
    run_for(0.3);
    expect_events({{0.0, "se071 1.000000"}});
    EXPECT_TRUE(recorder->popups[0].handle.expired());
    EXPECT_FALSE(recorder->popups[1].handle.expired()) << "its timer has not run yet";
    // The step is 0.175 × 2.25 per popped image: herb 1, stone 1, charm 2,
    // the ticket none; the second list's sound follows all of them.
    run_for(2.0);
    const double step = 0.175 * 2.25;
    // Four images at 0.39375 seconds each put the second list's sound at 1.575.
    expect_events({{0.0, "se071 1.000000"}, {4 * step, "se071 1.000000"}});
    for (const auto& popup : recorder->popups) EXPECT_TRUE(popup.handle.expired());
}

// Only the HUD is uninstalled. The sounds still reach the recorder, which is how the delays can be
// checked without a HUD.
TEST_F(ActionResultsTest, TheRecordIsFreedWithoutABattleAndTheNullHudSaysSo) {
    ASSERT_EQ(Battle::current_system(), nullptr);
    Battle::ResultsHud.uninstall();
    // The notice is given once until the reports are forgotten, so an earlier test could otherwise
    // have used it up.
    orvik::unbuilt::forget_reports();
    olib_test::log_capture_t log;
    // The shown value outlives a test. Starting from 0 makes the 31 checked below the work of this
    // call.
    orvik::UI::KARMA_VIEWER::set_shown_karma(0);
    view(1, u"Hero");
    record().level_ups[1] = level_up(3, 1, 2);
    record().karuma_by_unit[1] = 9;
    record().karuma_after = 31;
    record().drops[herb][1] = 1;
    record().money_gain = 4;
    show();
    EXPECT_FALSE(output->rewards);
    run_for(3.0);
    EXPECT_EQ(orvik::UI::KARMA_VIEWER::shown_karma(), 31) << "the viewer still gets its value";
    const std::u16string text = log.debug_text();
    const std::u16string line = u"Not built yet: orvik::UI::KARMA_VIEWER change animation.";
    const std::size_t first = text.find(line);
    EXPECT_NE(first, std::u16string::npos);
    // A second search from just behind the first hit finds nothing if the notice was written once.
    EXPECT_EQ(text.find(line, first + 1), std::u16string::npos) << "once";
    // The rise at once; the item list after the rise and ten large Karuma steps.
    expect_events({{-step_seconds, "se071 1.000000"}, {0.75 + 10 * 0.07, "se071 1.000000"}});
}

// Through the program's own start-up over the sample game: the first
// human's attack fells a shard, and what it earned is shown by the running
// battle, which is held while the "Karuma" popups' handle waits.
struct results_probe_t final : null_input_service_t {
    static constexpr gameid::SKILL_ID attack = 0x20000001;
    static constexpr gameid::RACE_ID shard = 0x20000201;
    // A single attack need not fell the shard or leave a rewards record, so it is repeated up to
    // this many times.
    static constexpr int attempts = 30;

    bool looked = false, started = false, fell = false, aborted = false;
    bool freed = false, held_before = false, held_after = false;
    std::int32_t karuma_gained = 0, money_gain = 0;
    std::vector<std::u16string> messages;
    // Worked out before show_action_results(), which frees the record it is counted from.
    std::size_t expected = 0;

    // One message per ready text, "Karuma" total, item, final count,
    // experience gain and seen level rise.
    static std::size_t expected_messages(const active_rewards_t& r) {
        // Repeats the thresholds of the results on its own, so the startup test can compare a
        // count without knowing what the attack will earn.
        std::size_t n = r.items_list.size() + (r.money_gain >= 1 ? 1 : 0);
        std::int64_t karuma = 0;
        for (const auto& [key, count] : r.karuma_by_unit) karuma += count;
        n += karuma >= 1 ? 1 : 0;
        for (const auto* tally : {&r.drops, &r.taken_flagged, &r.taken_plain, &r.taken_players})
            for (const auto& [item, receivers] : *tally) {
                // One message per item however many units receive it, so the counts are summed
                // before the test against 1.
                std::int64_t total = 0;
                for (const auto& [key, count] : receivers) total += count;
                n += total >= 1 ? 1 : 0;
            }
        for (const auto& [key, entry] : r.level_ups)
            n += (entry.experience >= 1 ? 1 : 0) + (entry.gain[0] >= 1 && Battle::View::find_unit(key) ? 1 : 0);
        return n;
    }

    void poll(CDIApplication& input, std::uint32_t) override {
        // Every poll begins the step, also after the single look at the battle, so the program's
        // input keeps running.
        input.BeginStep();
        if (looked) return;
        looked = true;
        started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
        Battle::system_t* system = Battle::current_system();
        if (!started || !system) return;
        (void)system->terrain().prepare();

        // The stage's own script is run against a recorder, and the units are built from the
        // placements it collected.
        battle_data_test::recording_receiver_t receiver;
        battle_data_test::scripted_tester_t tester;
        orvik::Info::Stage::load_stage(1, 0, true)->run(receiver, tester, u"initialize.");
        battle_test::stage_units_t stage = battle_test::make_stage_units(receiver.placed);
        std::shared_ptr<Logic::enemy_t> shard_unit;
        // Race and cell together pick one shard, the one at {1, 1}; the attacker is put on the
        // neighbouring cell {1, 2}.
        for (const auto& enemy : stage.enemies)
            if (enemy->race() == shard && enemy->cell() == Logic::cell_t{1, 1}) shard_unit = enemy;
        if (stage.first_human && shard_unit) {
            Logic::human_t& human = *stage.first_human;
            for (int i = 0; i < attempts && !fell; ++i) {
                // Life and position are set again before each attempt, because the one before may
                // have changed them.
                shard_unit->set_life(1.0f);
                human.set_position({1, 2}, 0);
                const auto input = Logic::make_action_input(human);
                // A refused skill ends the attempts. fell then stays false and the test reports
                // it.
                if (!input->set_skill(Logic::make_skill_use(attack))) break;
                input->set_target(shard_unit->cell());
                const auto output = Logic::run_active(*input, nullptr, 0);
                // Tries again unless the shard is down and a record was made.
                if (!output || shard_unit->down_state() == 0 || !output->rewards) continue;
                fell = true;
                for (const auto& [key, count] : output->rewards->karuma_by_unit) karuma_gained += count;
                money_gain = output->rewards->money_gain;
                expected = expected_messages(*output->rewards);
                // This recorder has no clock. That is enough because it takes the place of the HUD
                // alone and is uninstalled before any timer can bring it a "Karuma" value.
                const auto hud = std::make_shared<recorder_t>();
                Battle::ResultsHud.install(hud);
                // Taken just before and just after the call, so a hold that appears between them
                // comes from the results.
                held_before = system->has_live_holds();
                Battle::show_action_results(*output);
                freed = !output->rewards;
                held_after = system->has_live_holds();
                messages = hud->messages;
                Battle::ResultsHud.uninstall();
            }
        }
        // The units built here leave the stage and the registry before the battle itself is
        // aborted.
        stage.held.clear();
        Logic::clear_unit_registry();
        aborted = script_api::BTL_Abort();
    }
};

using ActionResultsStartupTest = DemoProgramTest;

TEST_F(ActionResultsStartupTest, AFallingShardsRewardsAreShownAndFreedInTheRunningBattle) {
    const auto probe = RunProgramWithProbe<results_probe_t>();
    ASSERT_TRUE(probe->started);
    // Without a fall the remaining fields keep their defaults, so the test stops here.
    ASSERT_TRUE(probe->fell) << "no fall in " << results_probe_t::attempts << " attacks";
    EXPECT_TRUE(probe->freed);
    ASSERT_GT(probe->karuma_gained, 0);
    EXPECT_FALSE(probe->held_before);
    EXPECT_TRUE(probe->held_after) << "the Karuma handle holds the battle until its timer runs";
    // Every message is posted, and the sample's texts give each its words.
    EXPECT_GE(probe->expected, 1u + (probe->money_gain >= 1 ? 1u : 0u));
    EXPECT_EQ(probe->messages.size(), probe->expected);
    for (const std::u16string& message : probe->messages) EXPECT_FALSE(message.empty()) << "a refused or missing format";
    EXPECT_TRUE(probe->aborted);
}

// The sample's result texts, each formatted with the arguments the results
// give it: none is missing and none refuses its arguments.
struct result_texts_probe_t final : null_input_service_t {
    bool looked = false;
    std::vector<std::pair<std::int32_t, std::u16string>> formatted;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        // A missing entry gives an empty pattern and so an empty text, which the test then reports
        // under its id.
        const auto pattern = [](std::int32_t id) {
            const orvik::text_holder_t* entry = orvik::Info::find_bt_text_entry(0, id, 1);
            return entry ? std::u16string(entry->wide().view()) : std::u16string();
        };
        const auto keep = [this](std::int32_t id, const orvik::shared_wstring_t& text) {
            // Copies the characters, since the probe is examined after the program has run.
            formatted.emplace_back(id, std::u16string(text.view()));
        };
        const std::u16string_view name = u"Tilo", tag = u"";
        for (const std::int32_t id : {226, 227, 228}) {
            orvik::shared_wstring_t text;
            (void)orvik::format_counted_string(text, pattern(id), 12);
            keep(id, text);
        }
        for (const std::int32_t id : {229, 230}) {
            orvik::shared_wstring_t text;
            (void)orvik::format_counted_string(text, pattern(id), name, 12);
            keep(id, text);
        }
        // These ids come in pairs, the odd one for a single item and the even one for several. The
        // count fits the text: 235 gets 1 and 236 gets 2.
        for (std::int32_t id = 231; id <= 238; ++id) {
            orvik::shared_wstring_t text;
            (void)orvik::format_counted_string(text, pattern(id), tag, name, id % 2 ? 1 : 2);
            keep(id, text);
        }
    }
};

TEST_F(ActionResultsStartupTest, TheSampleGivesEveryResultTextItsFormat) {
    const auto probe = RunProgramWithProbe<result_texts_probe_t>();
    ASSERT_TRUE(probe->looked);
    // Three texts with a number, two with a name and a number, and eight for items.
    ASSERT_EQ(probe->formatted.size(), 13u);
    for (const auto& [id, text] : probe->formatted) {
        EXPECT_FALSE(text.empty()) << "text " << id;
        // Texts up to 228 must contain their number. The others must contain the name, and their
        // number is not checked.
        EXPECT_NE(text.find(id <= 228 ? u"12" : u"Tilo"), std::u16string::npos) << "text " << id;
    }
}

}  // namespace
