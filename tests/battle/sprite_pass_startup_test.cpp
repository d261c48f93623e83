// Through the program's own start-up over the sample game: a sprite puppet
// made in a running, visible battle is drawn by the battle's field renderer
// in the field passes 0, 2, 4, 7 and 8 of every frame, and in no other.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>

#include "app/demo_program_fixture.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "battle/system/system.h"
#include "graphics/sprite.h"
#include "olib/battle_entry.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"
#include "olib/puppet.h"
#include "script/host_battle.h"

namespace {

using SpritePassStartupTest = DemoProgramTest;
namespace puppet = orvik::puppet;
namespace render = orvik::render;

// Walked first or last in every render pass of the battle's render
// container: the first clears the sprite's drawn mark, the last notes the
// passes in which the sprite's own drawing ran (it marks the sprite drawn
// whether or not any of its cells belong to the pass).
class pass_watch_t final : public render::node_t {
public:
    pass_watch_t(const std::shared_ptr<pass_watch_t>& self, float sort_value, bool first,
                 std::shared_ptr<graphics::ISprite*> sprite, std::shared_ptr<std::set<std::int32_t>> passes)
        : orvik::UpdateV2::node_t(self),
          render::node_t(self, sort_value),
          first_(first),
          sprite_(std::move(sprite)),
          passes_(std::move(passes)) {}

    void render(const render::render_state_t& state) override {
        graphics::ISprite* sprite = *sprite_;
        if (!sprite) return;
        if (first_) {
            sprite->drawn = 0;
        } else if (sprite->drawn) {
            passes_->insert(state.pass);
        }
    }

private:
    bool first_;
    std::shared_ptr<graphics::ISprite*> sprite_;
    std::shared_ptr<std::set<std::int32_t>> passes_;
};

struct pass_probe_t final : null_input_service_t {
    int frame = 0;
    bool started = false, made = false, sprite = false;
    std::shared_ptr<graphics::ISprite*> watched = std::make_shared<graphics::ISprite*>(nullptr);
    std::shared_ptr<std::set<std::int32_t>> passes = std::make_shared<std::set<std::int32_t>>();
    std::shared_ptr<puppet::puppet_t> made_puppet;
    std::shared_ptr<pass_watch_t> before, after;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        ++frame;
        if (frame == 2) {
            started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
            script_api::BTL_SetVisible(true);
            (void)script_api::BTL_Run();
        }
        if (frame == 4 && orvik::Battle::current_system()) {
            // Made while the battle's scene is current, as its units' puppets
            // are.
            made_puppet = puppet::make_puppet_from_record(
                'S', orvik::shared_wstring_t(std::u16string_view(u"GEM3D")), 4.0f, 1.0f);
            puppet::implement_t* live = puppet::live_of(made_puppet.get());
            if (!live) return;
            made = true;
            live->attach_to_current_containers();
            live->set_position(orvik::Battle::grid_to_world({2.5f, 1.5f, 0.0f}));
            auto* part = dynamic_cast<puppet::sprite_t*>(live->part());
            sprite = part && part->current_sprite;
            if (sprite) *watched = part->current_sprite;
            constexpr float lowest = -std::numeric_limits<float>::max();
            constexpr float highest = std::numeric_limits<float>::max();
            // Render containers walk the farthest (highest) sort value first.
            before = orvik::pre_shared::make_shared<pass_watch_t>(highest, true, watched, passes);
            after = orvik::pre_shared::make_shared<pass_watch_t>(lowest, false, watched, passes);
            orvik::UpdateV2::attach_to_render(*before);
            orvik::UpdateV2::attach_to_render(*after);
        }
        if (frame == 9) {
            *watched = nullptr;
            before.reset();
            after.reset();
            made_puppet.reset();
            (void)script_api::BTL_Abort();
        }
    }
};

TEST_F(SpritePassStartupTest, TheBattlesFieldRendererDrawsASpritePuppetInItsFivePasses) {
    const auto probe = RunProgramWithProbe<pass_probe_t>(12);
    ASSERT_TRUE(probe->started);
    ASSERT_TRUE(probe->made) << "the battle's start-up makes live sprite puppets";
    ASSERT_TRUE(probe->sprite) << "the sample data's gem sprite is the puppet's part";
    EXPECT_EQ(*probe->passes, (std::set<std::int32_t>{0, 2, 4, 7, 8}));
}

}  // namespace
