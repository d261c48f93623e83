// A puppet's animation playback on a recording part: the request queue and
// its selection, timelines compiled from the puppet data or the part's own
// animations, one-shots and their follow-ups, and the sub-stepped advance.
#include "battle/presentation/puppet_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/presentation/puppet_data.h"
#include "battle/presentation/puppet_parts.h"
#include "files/binvalue.h"
#include "files/binvalue_json.h"

namespace {

namespace puppet = orvik::puppet;
namespace binvalue = orvik::binvalue;
using orvik::shared_string_t;
using orvik::shared_wstring_t;

constexpr double nan_speed = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A part that knows some native animations by name and length and writes
// down what it is asked to do.
class recording_part_t : public puppet::holder_t {
public:
    std::map<std::string, double> lengths;
    std::vector<std::string> calls;
    std::string showing;  // empty while stopped
    bool substeps = false;
    std::vector<double> pieces;

    void copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>&) override {}
    double animation_length(std::string_view name) override {
        const auto found = lengths.find(std::string(name));
        return found == lengths.end() ? 0.0 : found->second;
    }
    double exact_animation_length(std::string_view name) override { return animation_length(name); }
    bool play(std::string_view name, bool random_phase) override {
        return start(name, "play " + std::string(name) + (random_phase ? " random" : ""));
    }
    bool play_from(std::string_view name, double start_time) override {
        return start(name, "from " + std::string(name) + " " + std::to_string(start_time));
    }
    bool play_counted(std::string_view name, double start_time, std::int32_t count) override {
        return start(name, "counted " + std::string(name) + " " + std::to_string(start_time) + " " +
                               std::to_string(count));
    }
    void stop() override {
        calls.push_back("stop");
        showing.clear();
    }
    bool needs_substeps() const override { return substeps; }
    void advance(double step) override { pieces.push_back(step); }
    void draw(const puppet::draw_args_t&, float&) override {}
    void draw_pass(const puppet::render_callback_param_t&, std::int32_t, puppet::render_param_t*,
                   const puppet::pass_param_t&) override {}

private:
    bool start(std::string_view name, std::string call) {
        if (!lengths.count(std::string(name))) {
            stop();
            return false;
        }
        calls.push_back(std::move(call));
        showing = name;
        return true;
    }
};

std::shared_ptr<puppet::shared_t> read(const char* json) {
    const std::vector<std::uint8_t> bytes = binvalue::json_to_document(nlohmann::json::parse(json));
    const std::uint8_t* pos = bytes.data();
    binvalue::value_t root = binvalue::parse(pos, bytes.data() + bytes.size());
    auto shared = std::make_shared<puppet::shared_t>();
    puppet::read_puppets(root, *shared);
    return shared;
}

shared_string_t name(const char* text) { return shared_string_t(text); }

// One puppet "p" of kind 'S' with its data, part and playback.
struct puppet_fixture_t {
    explicit puppet_fixture_t(const char* json = "{}", std::map<std::string, double> lengths = {})
        : shared(read(json)) {
        part.lengths = std::move(lengths);
        playback = std::make_unique<puppet::playback_t>(&part, &shared->record('S', shared_wstring_t(u"p")), shared,
                                                        'S', &render);
    }

    std::shared_ptr<puppet::passive_t> request(const char* animation, std::int32_t id, bool loop = true,
                                               double speed = nan_speed) {
        return playback->play_animation(name(animation), nullptr, id, loop, speed);
    }
    // Steps of dt until the part shows something else or the time is up;
    // the time it took.
    double run_until_change(double dt, double limit) {
        const std::string before = part.showing;
        double t = 0.0;
        while (t < limit && part.showing == before) {
            playback->step(dt, 1.0);
            t += dt;
        }
        return t;
    }

    std::shared_ptr<puppet::shared_t> shared;
    recording_part_t part;
    puppet::render_parameter_t render;
    std::unique_ptr<puppet::playback_t> playback;
};

std::vector<double> times_of(const puppet::anime_inf_t& anime) {
    std::vector<double> times;
    for (const auto& [time, part] : anime.timeline) times.push_back(time);
    return times;
}

}  // namespace

// The highest id plays; equal ids keep their arrival order; releasing the
// top request brings the next back at the next step, from its beginning.
TEST(PuppetPlaybackTest, HighestLiveRequestPlays) {
    puppet_fixture_t f("{}", {{"STAND", 1.0}, {"FAINT", 1.0}, {"WALK", 1.0}, {"HURT", 1.0}, {"DUCK", 1.0}});
    const auto stand = f.request("STAND", puppet::stand_request_id);
    EXPECT_EQ(f.part.showing, "STAND");
    EXPECT_EQ(f.part.calls.back(), "play STAND random") << "a looping request starts at a random phase";

    auto faint = f.request("FAINT", 1);
    EXPECT_EQ(f.part.showing, "FAINT");
    const auto walk = f.request("WALK", -2);
    EXPECT_EQ(f.part.showing, "FAINT") << "a lower request waits";
    auto hurt = f.request("HURT", 3);
    const auto duck = f.request("DUCK", 3);
    EXPECT_EQ(f.part.showing, "HURT") << "of equal ids the first to come plays";
    EXPECT_EQ(f.playback->current_request(), hurt);

    hurt.reset();
    EXPECT_EQ(f.part.showing, "HURT") << "nothing changes before the next step";
    f.playback->step(0.01, 1.0);
    EXPECT_EQ(f.part.showing, "DUCK");
    const auto by_id = [&] {
        std::vector<std::int32_t> ids;
        for (const auto& entry : f.playback->queue())
            if (auto r = entry.lock()) ids.push_back(r->id);
        return ids;
    };
    EXPECT_EQ(by_id(), (std::vector<std::int32_t>{3, 1, -2, puppet::stand_request_id}));

    f.part.calls.clear();
    faint.reset();
    f.playback->step(0.01, 1.0);
    EXPECT_EQ(f.part.showing, "DUCK") << "a lower request's release changes nothing";
    EXPECT_TRUE(f.part.calls.empty());
}

TEST(PuppetPlaybackTest, AnEqualLiveRequestIsHandedOutAgain) {
    puppet_fixture_t f("{}", {{"STAND", 1.0}});
    const auto a = f.request("STAND", 4);
    EXPECT_EQ(f.request("STAND", 4), a) << "two not-a-number speeds are equal";
    const std::shared_ptr<puppet::passive_t> others[] = {f.request("STAND", 4, true, 2.0), f.request("STAND", 4, false),
                                                         f.request("STAND", 5)};
    for (const auto& other : others) EXPECT_NE(other, a);
    EXPECT_EQ(f.playback->queue().size(), 4u);

    const auto empty = f.playback->play_animation(shared_string_t(), nullptr, 9, true, nan_speed);
    ASSERT_NE(empty, nullptr) << "a null name gives a harmless handle";
    EXPECT_EQ(f.playback->queue().size(), 4u);
}

// Neither the data nor the part knows the name: the request is dropped at
// once and the next one plays on, started afresh.
TEST(PuppetPlaybackTest, UnknownAnimationIsDroppedAndTheNextPlays) {
    puppet_fixture_t f("{}", {{"STAND", 1.0}});
    const auto stand = f.request("STAND", puppet::stand_request_id);
    const auto nope = f.request("NOPE", 5);
    ASSERT_NE(nope, nullptr);
    EXPECT_EQ(f.playback->queue().size(), 1u);
    EXPECT_EQ(f.part.showing, "STAND");
    EXPECT_EQ(f.playback->current_request(), stand);
    f.playback->step(0.1, 1.0);
    EXPECT_EQ(f.part.showing, "STAND");
}

// Timelines: steps placed by duration, by the part's length with its count
// and start, 0.5 s for a nameless step; strictly increasing times; the end
// mark for ever after a last step that loops.
TEST(PuppetPlaybackTest, TimelinesCompileFromTheSteps) {
    const double a = 0.4;  // the part's length of "A"
    const double z1 = std::nextafter(0.0, 1.0);
    const double z2 = std::nextafter(z1, 1.0);
    struct row_t {
        const char* parts;
        std::vector<double> times;
    } rows[] = {
        {R"([[8, "a"]])", {0, inf}},
        {R"([[10, 3, "a"]])", {0, 3 * a}},
        {R"([[8, "a"], [10, 2, "a"]])", {0, a, a + 2 * a}},
        {R"([[9, 0, "a"], [9, 0, "a"], [8, "a"]])", {0, z1, z2, inf}},
        {R"([[0], [1, 0.3]])", {0, 0.5, 0.8}},
        {R"([[2, 5]])", {0, z1}},
        {R"([[8, "a"], [2, 5]])", {0, a, std::nextafter(a, 1.0)}},
        {R"([[14, 3, 0.9, "a"]])", {0, a - (0.9 - a - a)}},
        {R"([[14, 2, 1e308, "a"]])", {0, z1}},
        {R"([[1, -1], [8, "a"]])", {0, z1, inf}},
        {R"([[9, 0.2, "a"], [9, 0.3, "b"]])", {0, 0.2, 0.5}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.parts);
        const std::string json = std::string(R"({"s": {"p": {"x": )") + row.parts + "}}}";
        puppet_fixture_t f(json.c_str(), {{"A", a}});
        const auto anime = f.playback->get_anime(name("X"), true);
        ASSERT_NE(anime, nullptr);
        EXPECT_TRUE(anime->compiled());
        const std::vector<double> times = times_of(*anime);
        ASSERT_EQ(times.size(), row.times.size());
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], row.times[i]) << i;
        EXPECT_EQ(anime->length, times.back());
        EXPECT_EQ(anime->timeline.rbegin()->second.flags, puppet::part_end_mark);
    }
}

// The record's own animation, the default puppet's lent steps (its source
// kept for the next borrower), or a single step of the native animation.
TEST(PuppetPlaybackTest, AnimationsComeFromTheRecordTheDefaultPuppetOrThePart) {
    puppet_fixture_t f(R"({"s": {
        "": {"walk": [[8, "stride"]], "hit": [[8, "flinch"]]},
        "p": {"hit": {"xP": [0.5]}}
    }})",
                       {{"STRIDE", 1.0}, {"FLINCH", 0.5}, {"JUMP", 0.75}});
    const auto walk = f.playback->get_anime(name("WALK"), true);
    ASSERT_EQ(walk->timeline.size(), 2u);
    EXPECT_EQ(walk->timeline.begin()->second.name.view(), "STRIDE");
    const puppet::puppet_inf_t* fallback = f.shared->find('S', shared_wstring_t());
    EXPECT_FALSE(fallback->animations.at(name("WALK"))->compiled()) << "the lender keeps its steps";
    EXPECT_EQ(f.playback->get_anime(name("WALK"), true), walk) << "compiled once";

    const auto hit = f.playback->get_anime(name("HIT"), true);
    EXPECT_EQ(hit->timeline.begin()->second.name.view(), "FLINCH");
    EXPECT_FLOAT_EQ(hit->depth_bias, 0.5f) << "the record's own setting stays";

    const auto once = f.playback->get_anime(name("JUMP"), false);
    ASSERT_EQ(once->timeline.size(), 2u);
    EXPECT_EQ(once->timeline.begin()->second.flags, puppet::part_has_name | puppet::part_has_count);
    EXPECT_EQ(once->timeline.begin()->second.count(), 1);
    EXPECT_DOUBLE_EQ(once->length, 0.75);
    const auto looping = f.playback->get_anime(name("JUMP"), true);
    EXPECT_EQ(looping->length, inf);
    const puppet::puppet_inf_t& record = *f.shared->find('S', shared_wstring_t(u"p"));
    EXPECT_EQ(record.once_fallbacks.at(name("JUMP")), once);
    EXPECT_EQ(record.loop_fallbacks.at(name("JUMP")), looping);
    EXPECT_EQ(record.animations.count(name("JUMP")), 0u);
}

TEST(PuppetPlaybackTest, AnAnimationGivenAsItsStepsPlaysTheNamedNativeAnimation) {
    puppet_fixture_t f(R"({"s": {"p": {"idle": [[8, "stand"]]}}})", {{"STAND", 1.0}, {"IDLE", 1.0}});
    const auto idle = f.request("IDLE", 0);
    EXPECT_EQ(f.part.showing, "STAND");
    for (int i = 0; i < 300; ++i) f.playback->step(0.01, 1.0);
    EXPECT_EQ(f.part.calls, (std::vector<std::string>{"play STAND random"})) << "played once, looping for ever";
}

TEST(PuppetPlaybackTest, LoopingTimelinesRepeatOrPlayTheirLastStepForEver) {
    // A for 0.2 s, then B for 0.3 s, again and again, A at a random phase
    // each time.
    puppet_fixture_t f(R"({"s": {"p": {"ab": [[9, 0.2, "a"], [9, 0.3, "b"]], "ba": [[9, 0.2, "b"], [8, "a"]]}}})",
                       {{"A", 1.0}, {"B", 1.0}});
    const auto ab = f.request("AB", 0);
    std::vector<std::pair<double, std::string>> seen{{0.0, f.part.showing}};
    for (int i = 1; i <= 120; ++i) {
        f.playback->step(0.01, 1.0);
        if (f.part.showing != seen.back().second) seen.push_back({i * 0.01, f.part.showing});
    }
    const double expected[] = {0.0, 0.2, 0.5, 0.7, 1.0};
    ASSERT_GE(seen.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(seen[i].first, expected[i], 0.025) << i;
        EXPECT_EQ(seen[i].second, i % 2 ? "B" : "A") << i;
    }
    int random_plays = 0;
    for (const std::string& call : f.part.calls) random_plays += call == "play A random";
    EXPECT_GE(random_plays, 3);

    // B for 0.2 s, then A for ever.
    const auto ba = f.request("BA", 1);
    EXPECT_EQ(f.part.showing, "B");
    EXPECT_EQ(f.part.calls.back(), "play B random");
    f.part.calls.clear();
    for (int i = 0; i < 500; ++i) f.playback->step(0.01, 1.0);
    EXPECT_EQ(f.part.showing, "A");
    EXPECT_EQ(f.part.calls, (std::vector<std::string>{"play A"})) << "once, not at a random phase";
}

// Zero-length steps all fire within the first step, in order; the step
// that ends a non-looping request stops the part and keeps the request.
TEST(PuppetPlaybackTest, StepsFireInOrderAndAnUnloopedRequestEnds) {
    puppet_fixture_t f(R"({"s": {"p": {"seq": [[9, 0, "a"], [9, 0, "b"], [13, 0, 0.25, "c"], [15, 0.1, 1, 0.25, "b"]]}}})",
                       {{"A", 1.0}, {"B", 0.5}, {"C", 0.4}});
    const auto seq = f.request("SEQ", 0, false);
    f.playback->step(0.01, 1.0);
    EXPECT_EQ(f.part.calls,
              (std::vector<std::string>{"play A", "play B", "from C 0.250000", "counted B 0.250000 1"}));
    f.part.calls.clear();
    f.playback->step(0.2, 1.0);
    EXPECT_EQ(f.part.calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(f.playback->current_track(), nullptr);
    EXPECT_EQ(f.playback->queue().size(), 1u) << "the request stays";
}

// A one-shot plays over every request; its follow-up is requested above
// them and shows for about 0.1 s of puppet time, then the top request
// plays again. The animation's depth bias reaches the render parameter.
TEST(PuppetPlaybackTest, OneShotShowsItsFollowUpBriefly) {
    puppet_fixture_t f(R"({"s": {"p": {"wave": {"xA": [[10, 1, "wave"]], "xV": "bow", "xP": [0.25, true]}}}})",
                       {{"STAND", 1.0}, {"WAVE", 0.3}, {"BOW", 1.0}, {"RUN", 1.0}});
    const auto stand = f.request("STAND", puppet::stand_request_id);
    f.render.changed = false;
    const puppet::play_once_result_t once = f.playback->play_once(name("WAVE"), 0.0, nan_speed);
    EXPECT_TRUE(once.started);
    ASSERT_NE(once.length, nullptr);
    EXPECT_DOUBLE_EQ(*once.length, 0.3);
    EXPECT_EQ(f.part.showing, "WAVE");
    EXPECT_EQ(f.part.calls.back(), "counted WAVE 0.000000 1");
    EXPECT_FLOAT_EQ(f.render.animation_depth_bias, 0.25f);
    EXPECT_TRUE(f.render.animation_front);
    EXPECT_TRUE(f.render.changed);
    EXPECT_EQ(f.playback->current_request(), nullptr);
    ASSERT_NE(f.playback->follow_up(), nullptr);

    const auto run = f.request("RUN", 5);
    EXPECT_EQ(f.part.showing, "WAVE") << "a request waits for the one-shot";
    EXPECT_NEAR(f.run_until_change(0.01, 2.0), 0.3, 0.011);
    EXPECT_EQ(f.part.showing, "BOW");
    EXPECT_TRUE(std::isnan(f.render.animation_depth_bias));
    EXPECT_NEAR(f.run_until_change(0.01, 2.0), 0.1, 0.011);
    EXPECT_EQ(f.part.showing, "RUN");
    EXPECT_EQ(f.playback->follow_up(), nullptr);
}

// A one-shot the part cannot play reports false and the requests keep the
// stage; a minimum end keeps a one-shot longer than its timeline.
TEST(PuppetPlaybackTest, OneShotFailureAndMinimumEnd) {
    puppet_fixture_t f("{}", {{"STAND", 1.0}, {"NOD", 0.2}});
    const auto stand = f.request("STAND", puppet::stand_request_id);
    const puppet::play_once_result_t failed = f.playback->play_once(name("NOPE"), 0.0, nan_speed);
    EXPECT_FALSE(failed.started);
    EXPECT_EQ(f.part.showing, "STAND");
    EXPECT_EQ(f.playback->current_request(), stand);

    EXPECT_TRUE(f.playback->play_once(name("NOD"), 0.5, nan_speed).started);
    EXPECT_NEAR(f.run_until_change(0.01, 2.0), 0.5, 0.011);
    EXPECT_EQ(f.part.showing, "STAND");
}

// Parts that ask for it are advanced in pieces of at most 0.02 s; a track
// with a speed of its own runs by it instead of the global time scale.
TEST(PuppetPlaybackTest, StepsAdvanceThePartBySpeedAndInPieces) {
    puppet_fixture_t f("{}", {{"STAND", 1.0}, {"FAST", 1.0}});
    const auto stand = f.request("STAND", 0);
    f.playback->step(0.05, 2.0);
    ASSERT_EQ(f.part.pieces.size(), 1u);
    EXPECT_DOUBLE_EQ(f.part.pieces[0], 0.1);

    f.part.pieces.clear();
    f.part.substeps = true;
    const auto fast = f.request("FAST", 1, true, 3.0);
    f.playback->step(0.05, 2.0);
    double sum = 0.0;
    for (const double piece : f.part.pieces) {
        EXPECT_LE(piece, 0.02 + 1e-12);
        sum += piece;
    }
    EXPECT_NEAR(sum, 0.15, 1e-12);
    EXPECT_GE(f.part.pieces.size(), 8u);
}

// A request outliving its puppet is a plain object: it points nowhere and
// its release object goes with it.
TEST(PuppetPlaybackTest, RequestOutlivingItsPuppetChangesNothing) {
    struct counted_t : puppet::release_object_t {
        explicit counted_t(int& n) : n_(n) {}
        ~counted_t() override { ++n_; }
        int& n_;
    };
    int released = 0;
    std::shared_ptr<puppet::passive_t> kept;
    {
        puppet_fixture_t f("{}", {{"STAND", 1.0}});
        kept = f.playback->play_animation(name("STAND"), std::make_unique<counted_t>(released), 0, true, nan_speed);
        EXPECT_EQ(f.part.showing, "STAND");
    }
    EXPECT_EQ(released, 0);
    EXPECT_EQ(kept->name.view(), "STAND");
    kept.reset();
    EXPECT_EQ(released, 1);
}
