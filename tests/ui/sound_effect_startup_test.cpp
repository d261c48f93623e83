#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/ds_sound.h"
#include "app/sound_front.h"
#include "app/startup.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "olib/shell_services.h"
#include "program/program_services.h"
#include "ui/sound_effect.h"

namespace {

class SoundEffectStartupTest : public DemoProgramTest {
protected:
    void SetUp() override {
        DemoProgramTest::SetUp();
        ClearSoundCache();
    }
    // The sample game's sounds stay out of later tests' cache.
    void TearDown() override {
        ClearSoundCache();
        DemoProgramTest::TearDown();
    }
};

// A plain scene, as the battle and the camp derive theirs.
class scene_t : public orvik::core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// What one played sound held.
struct played_t {
    std::vector<std::uint8_t> bytes;
};

// Once the program runs with its sound output, an input poll makes a scene
// with a sound player, files a decide and a cancel within one window and
// steps the scene's advancers past the window.
struct sound_probe_t final : null_input_service_t {
    bool done = false, scene_current = false;
    std::vector<played_t> played;
    std::shared_ptr<orvik::sound::buffer_t> cancel, decide;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        shell::DirectSound* sound = shell::GetDirectSound();
        if (done || !sound) return;
        done = true;
        auto scene = orvik::pre_shared::make_shared<scene_t>();
        scene_current = orvik::UpdateV2::current_advancer_container() == scene->advancer_container();
        auto player = orvik::pre_shared::make_shared<orvik::UI::sound_effect_t>();
        const std::size_t mark = sound->sounds.size();
        player->request(orvik::UI::sound_request_decide);
        player->request(orvik::UI::sound_request_cancel);
        orvik::inputter::state_t step;
        step.elapsed = orvik::UI::sound_effect_t::batch_window_seconds;
        scene->advancers().walk_limited(step);

        std::size_t i = 0;
        for (shell::DSSound* s : sound->sounds) {
            if (i++ < mark || !s->buffer) continue;
            platform::audio::lock_t lock;
            played_t p;
            if (!platform::hr::failed(s->buffer->lock(0, 0, lock, platform::audio::lock_entire_buffer))) {
                p.bytes.assign(lock.part1, lock.part1 + lock.bytes1);
                (void)s->buffer->unlock(lock);
            }
            played.push_back(std::move(p));
        }
        cancel = LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se002", 0);
        decide = LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se001", 0);
    }
};

}  // namespace

// The program's own sound front plays the sample game's interface sounds:
// of a decide and a cancel filed together only the cancel is heard, the
// buffer of "se002".
TEST_F(SoundEffectStartupTest, ADecideAndACancelTogetherPlayOnlyTheCancel) {
    program::InstallProgramServices();
    const auto probe = std::make_shared<sound_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 3;
    // A development view: the scenario's message window would keep its font
    // past the shutdown, and a later start-up in this process would reach it.
    options.view = u"texts";
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->done) << "no sound output came up";
    EXPECT_TRUE(probe->scene_current);
    ASSERT_TRUE(probe->cancel) << "the sample game has no \"sound\\se002\"";
    ASSERT_TRUE(probe->decide) << "the sample game has no \"sound\\se001\"";
    ASSERT_EQ(probe->played.size(), 1u) << "exactly one sound";
    const std::vector<std::uint8_t>& heard = probe->played[0].bytes;
    ASSERT_EQ(heard.size(), probe->cancel->byte_count);
    EXPECT_EQ(std::memcmp(heard.data(), probe->cancel->data.data(), heard.size()), 0) << "the cancel's buffer";
    EXPECT_NE(probe->decide->byte_count, probe->cancel->byte_count) << "the two sounds tell apart";
}
