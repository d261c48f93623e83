// Making live puppets through the engine core's factories and controlling
// them through their handles: names, kinds and base requests, the owner
// back-pointer, finding a live puppet from its node, and the requests of
// the command input.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "common/service_fakes.h"
#include "olib/effect_services.h"
#include "olib/puppet.h"

namespace {

using namespace orvik;
using namespace orvik::puppet;

// Two calls that both pass this NaN must still match: the last test expects the very same request
// back for equal arguments. A plain == on this argument would fail, since NaN is unequal to
// itself.
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// With this service installed the factories give their handles a live puppet; under the null
// service of the last test a handle stays without one.
struct live_service_t final : live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

// "Hero" of kind 'A' has the animations STAND and FAINT in its data: ten
// seconds each without a native animation, so they play on a part that
// has none.
class PuppetControlTest : public ::testing::Test {
protected:
    // Runs after data_ is filled, since members are initialised in the fixture's constructor. Both
    // the service and the record must be in place before a test calls a factory.
    void SetUp() override {
        Service.install(std::make_shared<live_service_t>());
        puppet_inf_t& record = data_->record('A', hero);
        for (const char* name : {"STAND", "FAINT"}) {
            auto anime = std::make_shared<anime_inf_t>();
            anime_part_t part;
            part.flags = part_has_duration;
            part.set_duration(10.0);
            anime->source->parts->push_back(part);
            // The key is the upper-case name, so the request for "faint" further down finds this
            // FAINT entry.
            record.animations[upper_name(name)] = anime;
        }
    }
    void TearDown() override { test_services::uninstall_all_services(); }

    const shared_wstring_t hero{std::u16string_view(u"Hero")};
    // Held for the whole test: the shared data lasts as long as somebody holds it, so letting go
    // here could drop the records added in SetUp before a factory looks them up.
    std::shared_ptr<shared_t> data_ = get_shared();
};

// Answers an empty string when no request is current, which is what the effect puppet's row
// expects.
std::string playing(implement_t& live) {
    auto request = live.playback().current_request();
    return request ? std::string(request->name.view()) : std::string();
}

TEST_F(PuppetControlTest, TheFactoriesMakeLivePuppetsOwnedByTheirHandles) {
    // The rows build their puppets in the test body, after SetUp has installed the service. The
    // record puppet's two scales multiply: 1.5 * 2.0 gives the 3.0 expected for x.
    struct case_t {
        std::shared_ptr<puppet_t> handle;
        char kind;
        std::u16string name;
        float scale_x;
        std::string playing;
    } cases[] = {
        {make_puppet(31, 0, 2.0f, 0), 'E', u".EFFECT_31", 2.0f, ""},
        {make_puppet_from_record('A', hero, 1.5f, 2.0f), 'A', u"Hero", 3.0f, "STAND"},
    };
    for (const case_t& c : cases) {
        ASSERT_TRUE(c.handle);
        implement_t* live = live_of(c.handle.get());
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->kind(), c.kind);
        EXPECT_EQ(live->name().view(), c.name);
        EXPECT_EQ(live->owner(), c.handle.get());
        EXPECT_FLOAT_EQ(live->scale_x(), c.scale_x);
        EXPECT_EQ(playing(*live), c.playing) << "effect puppets keep no base requests";
    }
    EXPECT_NE(dynamic_cast<effect_t*>(live_of(cases[0].handle.get())->part()), nullptr);
}

// Counts the effects asked for; makes none.
struct counting_effects_t final : null_effect_service_t {
    // Returning null leaves the puppet without an effect, so the recorded ids are the whole
    // evidence of what was asked for.
    CEffect* spawn_by_id(const EffectRequest& request) override {
        ids.push_back(request.id);
        return nullptr;
    }
    std::vector<std::int32_t> ids;
};

TEST_F(PuppetControlTest, AnEffectPuppetHiddenFromItsCreationNeverSpawnsItsEffect) {
    auto effects = std::make_shared<counting_effects_t>();
    EffectService.install(effects);
    auto handle = make_puppet(31, 0, 1.0f, 0);
    implement_t* live = live_of(handle.get());
    ASSERT_NE(live, nullptr);
    // The opacity lasts as long as this handle is held. Three prepared frames at opacity 0 ask for
    // nothing, and releasing the handle lets the very next frame ask once for id 31.
    auto hidden = live->add_opacity(0.0);
    for (int i = 0; i < 3; ++i) live->prepare(render::render_state_t{});
    EXPECT_TRUE(effects->ids.empty());

    hidden.reset();
    live->prepare(render::render_state_t{});
    EXPECT_EQ(effects->ids, std::vector<std::int32_t>{31}) << "shown, it spawns";
}

TEST_F(PuppetControlTest, TheHandleClearsOnlyItsOwnBackPointerAndTheLivePuppetOutlivesIt) {
    auto handle = make_puppet_from_record('A', hero, 1.0f, 1.0f);
    // A second owner of the live puppet, so that it survives the reset of its handle and its
    // cleared back-pointer can be read.
    std::shared_ptr<implement_i> kept = handle->live();
    auto* live = dynamic_cast<implement_t*>(kept.get());
    ASSERT_NE(live, nullptr);
    auto fade = live->add_opacity(0.0);

    handle.reset();
    EXPECT_EQ(live->owner(), nullptr);
    live->prepare(render::render_state_t{});  // still works without its handle
    EXPECT_EQ(live->alpha(), 0);

    // A handle that no longer owns the live puppet leaves a new owner alone.
    auto first = make_puppet_from_record('A', hero, 1.0f, 1.0f);
    implement_i* taken = first->implement();
    std::shared_ptr<implement_i> hold = first->live();
    auto second = make_puppet_from_record('A', hero, 1.0f, 1.0f);
    // Hands the first handle's puppet to another owner by hand. When first goes, it finds a
    // back-pointer that is not itself and must leave it; hold keeps the puppet alive for that
    // check.
    taken->back = second.get();
    first.reset();
    EXPECT_EQ(taken->back, second.get());

    kept.reset();
    fade.reset();  // released after the puppet went: nothing happens
}

TEST_F(PuppetControlTest, FromNodeFindsOnlyLivePuppets) {
    auto handle = make_puppet_from_record('A', hero, 1.0f, 1.0f);
    auto* live = live_of(handle.get());
    // The lookup takes a weak pointer to the base node, so it has to recognise the puppet's type
    // itself and cope with a node that is gone.
    std::weak_ptr<UpdateV2::node_t> node = live->UpdateV2::node_t::shared_from_this();
    EXPECT_EQ(implement_t::from_node(node).get(), live);

    // A node of another type. UpdateV2::node_t is a virtual base here, so the most derived class
    // has to construct it, and the constructor needs the shared pointer to itself that pre_shared
    // supplies.
    struct other_t : advancer::node_t {
        explicit other_t(const std::shared_ptr<other_t>& self) : UpdateV2::node_t(self), advancer::node_t(self) {}
        void advance(const inputter::state_t&) override {}
    };
    auto other = pre_shared::make_shared<other_t>();
    EXPECT_EQ(implement_t::from_node(std::weak_ptr<UpdateV2::node_t>(other)), nullptr);

    handle.reset();
    EXPECT_EQ(implement_t::from_node(node), nullptr) << "the node has gone";
}

TEST_F(PuppetControlTest, RequestsOfTheCommandInputAndOneShotsOnEmptyHandles) {
    auto handle = make_puppet_from_record('A', hero, 1.0f, 1.0f);
    implement_t* live = live_of(handle.get());
    auto request = play_request(live, "faint", 1, nan_d);
    ASSERT_TRUE(request);
    EXPECT_EQ(playing(*live), "FAINT") << "above the puppet's own STAND";
    EXPECT_EQ(request->id, 1);
    EXPECT_FALSE(request->loop);
    EXPECT_EQ(play_request(live, "faint", 1, nan_d), request) << "an equal live request is handed out again";
    EXPECT_EQ(play_request(nullptr, "faint", 1, nan_d), nullptr);

    EXPECT_FALSE(play_once(nullptr, "WAVE", 0.0, 1.0).started);
    // Replaces the service for factories called from here on: the next handle is valid but has no
    // live puppet, and a one-shot on it must answer "not started" just as it does for a null
    // handle.
    Service.install(std::make_shared<null_service_t>());
    auto without = make_puppet_from_record('A', hero, 1.0f, 1.0f);
    EXPECT_FALSE(play_once(without.get(), "WAVE", 0.0, 1.0).started) << "a handle without a live puppet";
}

}  // namespace
