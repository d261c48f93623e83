#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/sound_fixture.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"
#include "platform/text.h"
#include "ui/sound_effect.h"

using namespace orvik;
using orvik::UI::sound_effect_t;

namespace {

// Every interface sound, each a WAV of its own length, so that a played
// buffer's size tells which one it was.
const std::vector<std::string> sound_files = {"se001", "se002", "se003", "se004",
                                              "se071", "se076", "se087", "ef906"};
std::uint32_t bytes_of(std::size_t index) { return static_cast<std::uint32_t>(160 * (index + 1)); }

class SoundEffectTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ClearSoundCache();  // no sound of an earlier test under these names
        ProcessSettings().sound_level = 10000;
        container_ = std::make_shared<advancer::container_t>();
        UpdateV2::publish_advancer_container(container_);
    }
    void TearDown() override {
        UpdateV2::publish_advancer_container(nullptr);
        SoundTest::TearDown();
    }

    // Writes the sound files except the missing ones and opens the output.
    void sounds_except(const std::vector<std::string>& missing) {
        for (std::size_t i = 0; i < sound_files.size(); ++i) {
            if (std::find(missing.begin(), missing.end(), sound_files[i]) != missing.end()) continue;
            write("sound/" + sound_files[i] + ".wav", flat_wav(1, 8000, bytes_of(i), 0x10));
        }
        open_sound();
    }

    // The names of the sounds started so far, in order.
    static std::vector<std::string> heard() {
        std::vector<std::string> out;
        for (const shell::DSSound* s : shell::GetDirectSound()->sounds) {
            std::string name = "?";
            for (std::size_t i = 0; i < sound_files.size(); ++i)
                if (s->buffer && s->buffer->bytes() == bytes_of(i)) name = sound_files[i];
            out.push_back(name);
        }
        return out;
    }

    void step(double seconds) {
        inputter::state_t state;
        state.elapsed = seconds;
        container_->walk_sorted(state);
    }

    std::shared_ptr<advancer::container_t> container_;
};

enum class end_t { window, destroyed, released };

struct case_t {
    const char* what;
    std::vector<std::int32_t> requests;  // filed within one window
    end_t end;
    std::vector<std::string> missing;  // sound files not there
    std::vector<std::string> heard;
};

// A batch plays its newest playable request once, at the end of the window,
// when its scene lets it go, or when the player dies; never before.
TEST_F(SoundEffectTest, OnlyTheNewestPlayableRequestOfABatchIsHeard) {
    const std::vector<case_t> cases = {
        {"a later request replaces an earlier one", {1, 2}, end_t::window, {}, {"se002"}},
        {"a withdrawn newest leaves the older one", {1, 2, -2}, end_t::window, {}, {"se001"}},
        {"a single request cannot be withdrawn", {2, -2}, end_t::window, {}, {"se002"}},
        {"a withdraw before anything is queued does nothing", {-2, 11}, end_t::window, {}, {"se076"}},
        {"0 is not queued", {1, 0}, end_t::window, {}, {"se001"}},
        {"numbers beyond the table and negative ones play se003", {4, 14}, end_t::window, {}, {"se003"}},
        {"-1, a menu that cannot be built", {-1}, end_t::window, {}, {"se003"}},
        {"table rows", {9, 12, 6}, end_t::window, {}, {"ef906"}},
        {"an unplayable newest falls back to the older one", {3, 6}, end_t::window, {"ef906"}, {"se004"}},
        {"falling back past several", {13, 5, 6}, end_t::window, {"ef906", "se087"}, {"se071"}},
        {"nothing playable is dropped silently", {6}, end_t::window, {"ef906"}, {}},
        {"a player destroyed while a request waits plays it", {1, 10}, end_t::destroyed, {}, {"se003"}},
        {"a scene that lets its nodes go plays the batch", {7, 11}, end_t::released, {}, {"se076"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        sounds_except(c.missing);
        auto player = pre_shared::make_shared<sound_effect_t>();
        EXPECT_FALSE(player->attached()) << "idle until the first request";
        for (std::int32_t r : c.requests) player->request(r);
        EXPECT_TRUE(player->attached()) << "waiting in the scene's container";
        step(sound_effect_t::batch_window_seconds / 2);
        EXPECT_TRUE(heard().empty()) << "nothing before the window ends";

        switch (c.end) {
        case end_t::window: step(sound_effect_t::batch_window_seconds / 2); break;
        case end_t::destroyed: player.reset(); break;
        case end_t::released: container_->walk_release(); break;
        }
        EXPECT_EQ(heard(), c.heard);
        if (player) {
            EXPECT_FALSE(player->attached()) << "idle again";
            EXPECT_TRUE(player->queue().empty());
            step(1.0);
            EXPECT_EQ(heard(), c.heard) << "a batch plays once";
        }
        shell::DirectSound::Release();
        ClearSoundCache();
        std::filesystem::remove_all(program_ / "sound");
    }
}

TEST_F(SoundEffectTest, ClearingDropsTheBatchAndLeavesTheContainerAtOnce) {
    sounds_except({});
    auto player = pre_shared::make_shared<sound_effect_t>();
    player->request(3);
    ASSERT_TRUE(player->attached());
    player->request(UI::sound_request_clear);
    EXPECT_FALSE(player->attached());
    EXPECT_TRUE(player->queue().empty());
    EXPECT_EQ(container_->size(), 0u) << "taken out, not only emptied";
    step(1.0);
    player.reset();
    EXPECT_TRUE(heard().empty());

    // Clearing an idle player changes nothing; the next request starts a
    // new batch in the container.
    player = pre_shared::make_shared<sound_effect_t>();
    player->request(UI::sound_request_clear);
    player->request(2);
    EXPECT_TRUE(player->attached());
    step(sound_effect_t::batch_window_seconds);
    EXPECT_EQ(heard(), std::vector<std::string>{"se002"});
}

// Each request starts the window again: a steady run of requests waits until
// the last has had its whole window.
TEST_F(SoundEffectTest, EveryRequestRestartsTheWindow) {
    sounds_except({});
    auto player = pre_shared::make_shared<sound_effect_t>();
    const double part = 0.03;  // more than half the window
    player->request(1);
    step(part);
    player->request(2);
    step(part);
    EXPECT_TRUE(heard().empty()) << "the first request's window has passed, the second's has not";
    EXPECT_NEAR(player->delay(), sound_effect_t::batch_window_seconds - part, 1e-12);
    step(part);
    EXPECT_EQ(heard(), std::vector<std::string>{"se002"});
    EXPECT_EQ(player->node().get(), static_cast<UpdateV2::node_t*>(player.get()));
    EXPECT_EQ(player->node_if_alive(), player->node());
}

// Without a scene nothing would ever step the player, and the request would
// wait until the bridge dies: it is logged and plays at once instead.
TEST_F(SoundEffectTest, WithoutAContainerARequestPlaysAtOnce) {
    sounds_except({});
    UpdateV2::publish_advancer_container(nullptr);
    auto player = pre_shared::make_shared<sound_effect_t>();
    player->request(1);
    EXPECT_EQ(heard(), std::vector<std::string>{"se001"});
    EXPECT_FALSE(player->attached());
    EXPECT_TRUE(player->queue().empty());
    player->request(2);
    EXPECT_EQ(heard(), (std::vector<std::string>{"se001", "se002"}));
    player.reset();
    EXPECT_EQ(heard().size(), 2u) << "nothing left to play at the end";

    const std::string log = log_utf8();
    const std::string line = "olib\\oclUpdateV2(285): error: Container not found.";
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++lines;
    EXPECT_EQ(lines, 2u) << log;
}

}  // namespace
