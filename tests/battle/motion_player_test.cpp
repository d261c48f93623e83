// The motion player on a stepped clock: the timing events and the player's
// own nodes at their absolute times, reactions handed over, deaths
// scheduled, and a start that throws still ending the motion.
#include "battle/presentation/motion_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/advance_step.h"
#include "battle/presentation/motion_commands.h"
#include "battle_data/record_fixture.h"
#include "files/log_lines.h"
#include "olib/puppet.h"
#include "olib/runner.h"
#include "olib/update_v2.h"

namespace {

namespace Motion = orvik::Battle::Motion;
namespace Runner = orvik::Runner;
using Motion::motion_entry_t;
using Motion::motion_key_t;
using orvik::Info::Motion::TIMING;

// The motion is stepped in hundredths of a second, and play() counts its limits in these steps:
// 300 steps make 3 s and 100 make 1 s. A different length here changes those spans and the
// tolerances too.
constexpr double step_seconds = 0.01;

// What happened, and when.
struct mark_t {
    std::string what;
    // In the fixture's marks this is the clock at the moment of the event; in its lengths the same
    // field holds the length a node was given.
    double time;
};

std::string name_of(TIMING event) {
    switch (event) {
        case TIMING::begin: return "begin";
        case TIMING::hit: return "hit";
        case TIMING::hit_over: return "hit_over";
        case TIMING::popped: return "popped";
        case TIMING::marked_popped: return "marked_popped";
        case TIMING::end: return "end";
    }
    return "?";
}

// A command whose node notes when it runs.
class probe_command_t : public Motion::command_t {
public:
    // The marks and the clock are borrowed from the fixture, which must outlive the command.
    probe_command_t(std::vector<mark_t>* marks, const double* now, std::string name)
        : command_t(2), marks_(marks), now_(now), name_(std::move(name)) {}

    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<Motion::motion_t>& motion,
                                              const std::shared_ptr<Motion::shared_t>& shared) const override {
        check_references(motion, shared);
        // The clock is read when the node runs, not when it is made. The callback holds a bare
        // pointer to the command, so the entry that owns the command has to outlive the node.
        return Runner::make_callback([this] { marks_->push_back({name_, *now_}); });
    }

private:
    std::vector<mark_t>* marks_;
    const double* now_;
    std::string name_;
};

// A command whose node cannot be made.
class broken_command_t : public Motion::command_t {
public:
    // The failure comes while the node is being made, so nothing of its key ever runs.
    // AThrowingStartStillEndsAndExpires looks for this message in the log.
    broken_command_t() : command_t(3) {}
    std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<Motion::motion_t>&,
                                              const std::shared_ptr<Motion::shared_t>&) const override {
        throw std::runtime_error("the puppet is gone");
    }
};

// A test fills an entry, calls make() to build a motion over it and subscribe to its events, adds
// sufferers, then calls play(), which starts the motion and steps the shared clock. Events, probe
// commands and the replaced node makers all write into marks with the time read from now, so one
// journal holds the whole course of a motion in order.
class MotionPlayerTest : public ::testing::Test {
public:
    void SetUp() override {
        orvik::UpdateV2::publish_advancer_container(advancers);
        // Start from the installed set whatever an earlier test left behind; the replacements
        // below are then written over it and so must come after the install.
        Motion::reset_motion_makers();
        Motion::install_motion_makers();
        // The player's own nodes note when they start and for how long.
        Motion::node_makers_t& makers = Motion::node_makers();
        makers.damage = [this](const auto&, double length, const auto&) { return note("damage", length); };
        makers.cover = [this](const auto&, const auto&, double hold) { return note("cover", hold); };
        makers.avoid = [this](const auto&, const auto&, double length) { return note("evasion", length); };
        // The flag becomes part of the name, so a table row can tell the two fade-outs apart by
        // name alone.
        makers.death_fadeout = [this](std::shared_ptr<orvik::puppet::puppet_t>, bool hurt) {
            return note(hurt ? "fade_out(hurt)" : "fade_out", 0.0);
        };
        // The request is stored when the node is made, while the mark is written when it runs. The
        // stored copy also keeps the request's token alive until captured is cleared.
        makers.death_capture = [this](Motion::capture_request_t request) {
            captured.push_back(request);
            return note("capture", 0.0);
        };
    }
    void TearDown() override {
        suiciders->drain();
        orvik::UpdateV2::publish_advancer_container(nullptr);
        Motion::reset_motion_makers();
    }

    // The name and the length are captured by value because the node runs long after this call has
    // returned; the clock is read through the fixture at that later moment.
    std::shared_ptr<Runner::node_t> note(std::string what, double length) {
        return Runner::make_callback([this, what, length] {
            marks.push_back({what, now});
            lengths.push_back({what, length});
        });
    }

    // The motion keeps reading the caller's entry, so a test may still change it afterwards, as
    // TravelTimeCountsTheOwnCellAsOne does, and must keep it alive as long as the motion. Each
    // call replaces the fixture's user and token.
    std::shared_ptr<Motion::motion_t> make(const motion_entry_t* entry, Motion::cell2_t target = {0, 0}) {
        user = std::make_shared<Motion::user_t>();
        auto motion = Motion::make_motion(0x20000001, entry, user, target);
        token = motion->subscribe([this](const TIMING& event) { marks.push_back({name_of(event), now}); }, nullptr);
        return motion;
    }

    // Starts the motion and steps until it has expired (or 3 s have passed),
    // then a second longer for what it left running.
    void play(const std::shared_ptr<Motion::motion_t>& motion) {
        // The clock has not moved yet, so what is raised inside start() is marked at exactly 0.0.
        motion->start();
        // The limit keeps a motion that never expires from hanging the test; the caller's check of
        // is_expired() then fails instead.
        for (int i = 0; i < 300 && !motion->is_expired(); ++i) step();
        for (int i = 0; i < 100; ++i) step();
    }

    void step() {
        // The clock moves before the nodes run, so anything played in the first step is marked
        // 0.01 and not 0. The row with the key at -1.0 expects just that.
        now += step_seconds;
        orvik::test::advance_step(*advancers, step_seconds);
    }

    std::shared_ptr<Motion::command_t> probe(std::string name) {
        return std::make_shared<probe_command_t>(&marks, &now, std::move(name));
    }

    // The time of the first mark of that name, or NaN.
    double time_of(const std::string& what) const {
        // Marks are appended as time passes, so the first match is the earliest; repeats of the
        // same name are not seen here.
        for (const mark_t& mark : marks)
            if (mark.what == what) return mark.time;
        // NaN is within no tolerance, so EXPECT_NEAR fails for an event that never came, and the
        // absent lists can test for it with isnan.
        return std::nan("");
    }
    double length_of(const std::string& what) const {
        for (const mark_t& mark : lengths)
            if (mark.what == what) return mark.time;
        return std::nan("");
    }
    std::string journal() const {
        std::string out;
        for (const mark_t& mark : marks) out += mark.what + "@" + std::to_string(mark.time) + " ";
        return out;
    }

    std::shared_ptr<orvik::advancer::container_t> advancers = std::make_shared<orvik::advancer::container_t>();
    std::shared_ptr<orvik::suicider::container_t> suiciders = orvik::suicider::container_registry_get(0x5EED);
    double now = 0.0;
    std::vector<mark_t> marks;
    std::vector<mark_t> lengths;
    std::vector<Motion::capture_request_t> captured;
    std::shared_ptr<Motion::user_t> user;
    orvik::OBSERVABLE::token_t token;
};

// One scripted case: the entry and the times (seconds from the start) at
// which its events and nodes are expected; "+" after a time means one step
// later.
struct expected_t {
    std::string what;
    double time;
    // Adds one step_seconds to the due time: 1.0 with this set is due at 1.01.
    bool step_after = false;
};

struct player_case_t {
    const char* what;
    // Runs before the motion is made and fills its entry; the fixture is passed in for its probe
    // commands.
    std::function<void(motion_entry_t&, MotionPlayerTest&)> script;
    // Runs on the finished motion before it starts, to add sufferers or move the target. It may be
    // null, and the row then plays without either.
    std::function<void(Motion::motion_t&)> cast;
    std::vector<expected_t> expected;
    // Names that must leave no mark at all. Marks found in neither list do not fail the row.
    std::vector<std::string> absent;
};

// Adds nothing to the fixture; it gives the table a suite name of its own.
class MotionPlayerTableTest : public MotionPlayerTest {};

std::shared_ptr<orvik::puppet::puppet_t> some_puppet() {
    return orvik::puppet::make_puppet_from_record(0, orvik::shared_wstring_t(), 1.0f, 1.0f);
}

TEST_F(MotionPlayerTableTest, EventsAndNodesComeAtTheirTimes) {
    const std::vector<player_case_t> cases = {
        {"a hit window from 0.4 to 0.7 with a covered sufferer and a death",
         [](motion_entry_t& entry, MotionPlayerTest& t) {
             // The other times follow from this window: the cover starts 0.2 s before the hit
             // (0.2), the evasion 0.1 s before it (0.3), and the fade-out comes 0.05 s after the
             // window closes (0.75).
             entry.windows[0] = {0.4, 0.7};
             // The entry has no pop command, so popped is raised together with the end, one step
             // after this mark.
             entry.commands[{1.0, false}].push_back(std::make_shared<Motion::quit_t>());
             (void)t;
         },
         [](Motion::motion_t& motion) {
             // The pair is tied from both sides: the covered unit names its cover by key, and the
             // cover links back to the covered sufferer.
             auto covered = Motion::make_sufferer();
             covered->unit_key = 2;
             covered->cover_key = 3;
             auto cover = Motion::make_sufferer();
             cover->unit_key = 3;
             cover->cover_link = covered;
             auto falling = Motion::make_sufferer();
             falling->unit_key = 4;
             falling->death = std::make_unique<Motion::death_record_t>();
             // Kind 1 fades out with the hurt flag set; the last row's kind 2 fades out without
             // it.
             falling->death->kind = 1;
             falling->death->puppet = some_puppet();
             for (const auto& s : {covered, cover, falling}) motion.add_sufferer(s);
         },
         {{"begin", 0.0},
          {"cover", 0.2},
          {"evasion", 0.3},
          {"hit", 0.4},
          {"damage", 0.4},
          {"hit_over", 0.7},
          {"fade_out(hurt)", 0.75},
          {"popped", 1.0, true},
          {"end", 1.0, true}},
         {}},
        {"quits at 0.5 and 1.2 end one step after 1.2",
         [](motion_entry_t& entry, MotionPlayerTest&) {
             // The earlier quit does not end the motion. With neither a pop nor a hit window in
             // the entry, popped, hit and hit_over all wait for the end.
             entry.commands[{0.5, false}].push_back(std::make_shared<Motion::quit_t>());
             entry.commands[{1.2, false}].push_back(std::make_shared<Motion::quit_t>());
         },
         nullptr,
         {{"begin", 0.0}, {"popped", 1.2, true}, {"hit", 1.2, true}, {"hit_over", 1.2, true}, {"end", 1.2, true}},
         {"damage", "evasion", "cover"}},
        {"no quit: the motion ends one step after its latest group",
         [](motion_entry_t& entry, MotionPlayerTest& t) {
             // Groups play by their key's time and not in the order they were added: "early" still
             // comes at 0.1.
             entry.commands[{0.3, false}].push_back(t.probe("group"));
             entry.commands[{0.1, false}].push_back(t.probe("early"));
         },
         nullptr,
         {{"early", 0.1}, {"group", 0.3}, {"end", 0.3, true}},
         {}},
        {"a key at a negative time plays at the first step",
         [](motion_entry_t& entry, MotionPlayerTest& t) { entry.commands[{-1.0, false}].push_back(t.probe("early")); },
         nullptr,
         {{"early", 0.0, true}, {"end", 0.0 + step_seconds, true}},
         {}},
        {"travel factor 0.2 over three cells delays an after-travel key 0.6 s",
         [](motion_entry_t& entry, MotionPlayerTest& t) {
             // The target is moved three cells away only after the motion is made, so the travel
             // time is taken later than that: 0.2 * 3 = 0.6, and the key at 0.1 plays at 0.7. The
             // key without the flag stays at 0.1.
             entry.travel_factor = 0.2;
             entry.commands[{0.1, true}].push_back(t.probe("after travel"));
             entry.commands[{0.1, false}].push_back(t.probe("from start"));
         },
         [](Motion::motion_t& motion) { motion.user->target_cell = {0, 3}; },
         {{"from start", 0.1}, {"after travel", 0.7}, {"end", 0.7, true}},
         {}},
        {"on the user's own cell the distance counts as 1",
         [](motion_entry_t& entry, MotionPlayerTest& t) {
             // User and target share a cell, and a distance of 0 would give no delay; counted as 1
             // it gives 0.2 * 1 + 0.1 = 0.3.
             entry.travel_factor = 0.2;
             entry.commands[{0.1, true}].push_back(t.probe("after travel"));
         },
         nullptr,
         {{"after travel", 0.3}},
         {}},
        {"group 1's window is shifted by the travel time and merged",
         [](motion_entry_t& entry, MotionPlayerTest& t) {
             // The travel time is 0.5 * 1 = 0.5, so window 1 becomes 0.6 to 0.8. Merged with 0.2
             // to 0.4 it gives one window from 0.2 to 0.8, and hit_over comes at 0.8, not 0.4.
             entry.travel_factor = 0.5;
             entry.windows[0] = {0.2, 0.4};
             entry.windows[1] = {0.1, 0.3};
             (void)t;
         },
         nullptr,
         {{"hit", 0.2}, {"hit_over", 0.8}},
         {}},
        {"the last plain pop raises popped, the last marked pop marked_popped",
         [](motion_entry_t& entry, MotionPlayerTest&) {
             // Without a hit window, hit is raised along with popped, one step after the plain
             // pop. The marked pop at 0.3 moves neither of them.
             entry.commands[{0.2, false}].push_back(std::make_shared<Motion::pop_t>(0));
             entry.commands[{0.3, false}].push_back(std::make_shared<Motion::pop_t>(0x1000));
             entry.commands[{0.5, false}].push_back(std::make_shared<Motion::quit_t>());
         },
         nullptr,
         {{"popped", 0.2, true}, {"hit", 0.2, true}, {"marked_popped", 0.3}, {"end", 0.5, true}},
         {}},
        {"a death without a hit window waits for the end anchor but end does not wait for it",
         [](motion_entry_t& entry, MotionPlayerTest&) {
             // The end falls at 0.21 and the fade-out 0.1 s later, at 0.31. It is seen because
             // play() steps on for a second after the motion has expired.
             entry.commands[{0.2, false}].push_back(std::make_shared<Motion::quit_t>());
         },
         [](Motion::motion_t& motion) {
             auto falling = Motion::make_sufferer();
             falling->unit_key = 4;
             falling->death = std::make_unique<Motion::death_record_t>();
             falling->death->kind = 2;
             falling->death->puppet = some_puppet();
             motion.add_sufferer(falling);
         },
         {{"end", 0.2, true}, {"fade_out", 0.3, true}},
         {}},
    };
    for (const player_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the journal and the clock start afresh for each; a mark
        // left from the row before would be found first by time_of().
        marks.clear();
        lengths.clear();
        now = 0.0;
        motion_entry_t entry;
        c.script(entry, *this);
        auto motion = make(&entry);
        if (c.cast) c.cast(*motion);
        play(motion);
        EXPECT_TRUE(motion->is_expired());
        for (const expected_t& e : c.expected) {
            const double at = time_of(e.what);
            const double due = e.time + (e.step_after ? step_seconds : 0.0);
            // Adding 0.01 again and again rounds, so a node may land a step beside its nominal
            // time; one and a half steps allow for that.
            EXPECT_NEAR(at, due, 1.5 * step_seconds) << e.what << " in " << journal();
        }
        for (const std::string& what : c.absent) EXPECT_TRUE(std::isnan(time_of(what))) << what;
        // The test's own reference is dropped before the drain, and before the entry the motion
        // reads goes out of scope.
        motion.reset();
        suiciders->drain();
    }
}

TEST_F(MotionPlayerTest, TheHitWindowsNodesGetItsLength) {
    motion_entry_t entry;
    entry.windows[0] = {0.4, 0.7};
    auto motion = make(&entry);
    auto covered = Motion::make_sufferer();
    covered->unit_key = 2;
    auto cover = Motion::make_sufferer();
    cover->unit_key = 3;
    // This link alone is enough for the cover and evasion nodes to be made; cover_key is not set
    // here.
    cover->cover_link = covered;
    motion->add_sufferer(covered);
    motion->add_sufferer(cover);
    play(motion);
    // Lengths are worked out from the window and not from stepping, hence the tight tolerance: 0.7
    // - 0.4 = 0.3 for damage and evasion. The cover starts 0.2 s before the hit and holds until
    // the window closes, which makes 0.5.
    EXPECT_NEAR(length_of("damage"), 0.3, 1e-9);
    EXPECT_NEAR(length_of("evasion"), 0.3, 1e-9);
    EXPECT_NEAR(length_of("cover"), 0.5, 1e-9);
}

TEST_F(MotionPlayerTest, WithoutAnEntryOnlyBeginAndEndOneStepLater) {
    auto motion = make(nullptr);
    play(motion);
    // The exact count matters: with no entry not even popped, hit or hit_over is raised, unlike an
    // entry that merely lacks a window.
    ASSERT_EQ(marks.size(), 2u) << journal();
    EXPECT_EQ(marks[0].what, "begin");
    EXPECT_EQ(marks[0].time, 0.0);
    EXPECT_EQ(marks[1].what, "end");
    EXPECT_NEAR(marks[1].time, step_seconds, 1e-9);
}

TEST_F(MotionPlayerTest, TravelTimeCountsTheOwnCellAsOne) {
    motion_entry_t entry;
    entry.travel_factor = 0.2;
    auto motion = make(&entry, {4, 2});
    // Puts the user on the target cell itself, so the distance is 0 and counts as 1.
    user->old_cell = {4, 2, 0};
    EXPECT_NEAR(Motion::travel_time_of(*motion), 0.2, 1e-6);
    user->target_cell = {4, 5};
    EXPECT_NEAR(Motion::travel_time_of(*motion), 0.6, 1e-6);
    // Three cells at 0.001 s would be 0.003 s, which is raised to the minimum; a factor of exactly
    // 0 below is exempt from it and gives no travel time.
    entry.travel_factor = 0.001;
    EXPECT_NEAR(Motion::travel_time_of(*motion), 0.01, 1e-9) << "at least 0.01 s";
    entry.travel_factor = 0.0;
    EXPECT_EQ(Motion::travel_time_of(*motion), 0.0);
}

TEST_F(MotionPlayerTest, DeathsAreScheduledByKind) {
    motion_entry_t entry;
    entry.windows[0] = {0.1, 0.2};
    auto motion = make(&entry);
    user->kind = 0x20000201;
    // Hides the fixture's member of the same name, which belongs to the event subscription.
    auto token = std::make_shared<int>(7);
    const std::weak_ptr<int> token_watch = token;
    // The first three become captures of kind 2, 1 and 0, and the 7 alone carries a message; the 3
    // makes no capture, so three requests are expected from four deaths.
    const std::int32_t kinds[] = {5, 7, 9, 3};
    for (int i = 0; i < 4; ++i) {
        auto s = Motion::make_sufferer();
        s->unit_key = 10 + i;
        s->new_cell = {1, 2, 0};
        s->new_direction = 3;
        s->death = std::make_unique<Motion::death_record_t>();
        s->death->kind = kinds[i];
        s->death->value = 100 + i;
        s->death->puppet = some_puppet();
        // Moved, not copied: a reference left in this function would keep token_watch from ever
        // expiring.
        if (i == 0) s->death->token = std::move(token);
        motion->add_sufferer(s);
    }
    // A sufferer whose death is not scheduled (kind 0) drops its token.
    auto kept = Motion::make_sufferer();
    kept->unit_key = 20;
    kept->death = std::make_unique<Motion::death_record_t>();
    kept->death->token = std::make_shared<int>(1);
    const std::weak_ptr<void> kept_watch = kept->death->token;
    motion->add_sufferer(kept);
    play(motion);
    EXPECT_TRUE(kept_watch.expired());
    ASSERT_EQ(captured.size(), 3u) << journal();
    EXPECT_EQ(captured[0].capture_kind, 2);
    EXPECT_EQ(captured[0].message_id, 0);
    EXPECT_TRUE(captured[0].play_hurt);
    EXPECT_EQ(captured[0].party_key, 100);
    EXPECT_EQ(captured[0].race, 0x20000201);
    EXPECT_EQ(captured[0].cell, (Motion::cell3_t{1, 2, 0}));
    EXPECT_EQ(captured[0].effect_direction, 3);
    EXPECT_FALSE(token_watch.expired()) << "the capture node keeps the token";
    EXPECT_EQ(captured[1].capture_kind, 1);
    EXPECT_EQ(captured[1].message_id, 0x108);
    EXPECT_EQ(captured[2].capture_kind, 0);
    EXPECT_EQ(captured[2].message_id, 0);
    // Scheduling takes the death record out of the sufferer, so the sufferer no longer holds the
    // token either.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(motion->sufferers[static_cast<std::size_t>(i)]->death);
    captured.clear();
    // The captured requests held the last reference; the motion is still alive here and keeps
    // none.
    EXPECT_TRUE(token_watch.expired());
}

TEST_F(MotionPlayerTest, ADeathWaitsForItsLink) {
    motion_entry_t entry;
    auto motion = make(&entry);
    auto link = std::make_shared<int>(0);
    auto s = Motion::make_sufferer();
    s->death = std::make_unique<Motion::death_record_t>();
    s->death->kind = 1;
    s->death->puppet = some_puppet();
    // Does not keep the link alive: the death waits while the test holds it, and link.reset()
    // alone sets it free.
    s->death->wait_link = link;
    motion->add_sufferer(s);
    motion->start();
    // Stepped by hand instead of through play(), since the link has to be released between two
    // stretches of 0.3 s. The motion itself expires in the first one without waiting for the
    // death.
    for (int i = 0; i < 30; ++i) step();
    EXPECT_TRUE(motion->is_expired());
    EXPECT_TRUE(std::isnan(time_of("fade_out(hurt)")));
    link.reset();
    const double released = now;
    for (int i = 0; i < 30; ++i) step();
    // The fade-out follows 0.1 s after the release; the wider tolerance leaves room for the step
    // in which the release is noticed.
    EXPECT_NEAR(time_of("fade_out(hurt)"), released + 0.1, 2.5 * step_seconds) << journal();
}

TEST_F(MotionPlayerTest, ReactingSufferersLeaveForAMotionOfTheirOwn) {
    battle_data_test::record_fixture_t folder;  // no "btMotion": the reaction has no entry
    motion_entry_t entry;
    entry.commands[{0.2, false}].push_back(std::make_shared<Motion::quit_t>());
    auto motion = make(&entry);
    Motion::reaction_request_t request{0, 0, 0};
    auto reacting = Motion::make_sufferer();
    reacting->unit_key = 2;
    reacting->reacting = false;
    // A plain pointer to a local, which must stay valid until the motion has taken the reaction
    // over and cleared it.
    reacting->reaction = &request;
    auto staying = Motion::make_sufferer();
    staying->unit_key = 3;
    motion->add_sufferer(reacting);
    motion->add_sufferer(staying);
    play(motion);
    ASSERT_EQ(motion->sufferers.size(), 1u);
    EXPECT_EQ(motion->sufferers[0]->unit_key, 3);
    // The list and the index by unit key have to change together, or a lookup would still find the
    // unit that left.
    EXPECT_FALSE(motion->sufferer_index.contains(2));
    EXPECT_TRUE(reacting->reacting);
    EXPECT_EQ(reacting->reaction, nullptr);
}

TEST_F(MotionPlayerTest, AThrowingStartStillEndsAndExpires) {
    files_test::log_lines_t log;
    motion_entry_t entry;
    entry.commands[{0.5, false}].push_back(std::make_shared<broken_command_t>());
    auto motion = make(&entry);
    bool successor_ran = false;
    // Chained before the start, so the test shows that whatever waits behind a motion goes on even
    // when its start fails.
    Runner::then(motion, Runner::make_callback([&successor_ran] { successor_ran = true; }));
    play(motion);
    EXPECT_TRUE(motion->is_expired());
    EXPECT_TRUE(successor_ran);
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front().what, "begin");
    std::size_t ends = 0;
    for (const mark_t& mark : marks) ends += mark.what == "end" ? 1 : 0;
    // Exactly one: the failure path must raise end, but not a second time.
    EXPECT_EQ(ends, 1u) << journal();
    bool logged = false;
    for (const std::string& line : log.lines())
        logged = logged || (line.find("battle\\btMotion(165)") != std::string::npos &&
                            line.find("the puppet is gone") != std::string::npos);
    EXPECT_TRUE(logged);
}

TEST_F(MotionPlayerTest, MakersRefuseEmptyReferences) {
    auto motion = make(nullptr);
    // Each call below leaves out one reference and passes a valid other, so the throw can be laid
    // to the empty one.
    auto shared = std::make_shared<Motion::shared_t>();
    EXPECT_THROW(Motion::make_pop_node(nullptr, shared), std::exception);
    EXPECT_THROW(Motion::make_pop_node(motion, nullptr), std::exception);
    EXPECT_THROW(Motion::stand_in_command_t(4).make_node(nullptr, shared), std::exception);
    EXPECT_NE(Motion::quit_t().make_node(nullptr, nullptr), nullptr) << "the quit mark makes its node unchecked";
}

}  // namespace
