// Through the program's own battle start-up over the sample game: every unit
// of the sample stage is drawn as a 3D sprite puppet that shows a frame, or
// (the boss) as a skinned X model, at most a cell wide, standing (or, fallen,
// fainting), and each animation the battle and its motion scripts ask of a
// unit starts on its sprite or its mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system_ex.h"
#include "data/unit_registry.h"
#include "graphics/model.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"
#include "olib/graphics_services.h"

namespace {

using UnitSpritesStartupTest = DemoProgramTest;

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
namespace puppet = orvik::puppet;

// A 3D sprite's cells are drawn at this many pixels to the world unit.
constexpr float pixels_per_unit = 64.0f;
constexpr float cell_width = 5.0f;

struct unit_look_t {
    std::string name;
    bool sprite_3d = false;
    bool model = false;  // a skinned mesh instead of a sprite
    bool fainting = false;
    std::string request;      // the request the puppet plays
    bool shows_frame = false;  // a pattern is current
    float width = 0;           // of the widest cell, in world units
    std::string not_started;  // the animations that did not start
};

struct sprites_probe_t final : null_input_service_t {
    bool looked = false, made = false;
    std::vector<unit_look_t> units;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        // Once the device owner has made the device, as a battle's puppets
        // are made.
        if (looked || !orvik::graphic::Device()) return;
        looked = true;
        (void)orvik::Data::add_valet(0x20000101, 1);
        made = Battle::start_battle(1, 1, false, 0, false, false, 0);
        if (!Battle::current_system()) return;
        for (Logic::unit_t* unit : Logic::all_units()) {
            const std::shared_ptr<Battle::View::unit_t> view = unit->view.lock();
            if (!view) continue;
            unit_look_t& look = units.emplace_back();
            look.fainting = view->fainting();
            puppet::implement_t* live = puppet::live_of(view->raw_puppet());
            if (!live) continue;
            // The sprite names are ASCII.
            for (const char16_t c : live->name().view()) look.name += static_cast<char>(c);
            if (auto request = live->playback().current_request()) look.request = std::string(request->name.view());
            if (auto* model = dynamic_cast<puppet::model_t*>(live->part())) {
                look_at_model(*live, *model, look);
                continue;
            }
            auto* part = dynamic_cast<puppet::sprite_t*>(live->part());
            if (!part || !part->current_sprite || !part->current_sprite->data) continue;
            const graphics::ISprite& sprite = *part->current_sprite;
            look.sprite_3d = sprite.data->is_3d != 0;
            look.shows_frame = sprite.current_pattern > 0;
            std::int32_t widest = 0;
            for (const graphics::SpriteCell& cell : sprite.data->cells)
                widest = std::max(widest, cell.source.right - cell.source.left);
            look.width = static_cast<float>(widest) * live->scale_x() / pixels_per_unit;
            for (const char* name : {"RUN", "JUMP", "DAMAGE", "ATTACK", "FAINT"}) {
                const puppet::play_once_result_t played = live->play_once(name, 0.0, 1.0);
                if (!played.started || !(sprite.current_pattern > 0)) look.not_started += std::string(" ") + name;
            }
        }
        (void)Battle::abort_battle();
    }

    // A model stands for a sprite when its mesh is skinned and plays a set.
    static void look_at_model(puppet::implement_t& live, puppet::model_t& part, unit_look_t& look) {
        graphics::D3DObject* object = part.model ? part.model->object : nullptr;
        if (!object || !object->root_frame) return;
        look.model = skinned_below(object->root_frame);
        look.shows_frame = part.current_set >= 0;
        // Its frames placed at the origin at the puppet's scale.
        (void)part.model->SetMatrix(platform::math::scaling(live.scale_x(), live.scale_x(), live.scale_x()));
        (void)part.model->UpdateFrames(0, 0);
        graphics::vector3_t low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
        if (!platform::gpu::failed(graphics::ComputeBoundingBoxMesh(object->root_frame, low, high)))
            look.width = std::max(high.x - low.x, high.z - low.z);
        for (const char* name : {"RUN", "JUMP", "DAMAGE", "ATTACK", "FAINT"}) {
            const puppet::play_once_result_t played = live.play_once(name, 0.0, 1.0);
            if (!played.started || !part.playing) look.not_started += std::string(" ") + name;
        }
    }
    static bool skinned_below(const graphics::D3DObjFrame* frame) {
        for (; frame; frame = frame->sibling_frame()) {
            for (const graphics::D3DObjMeshContainer* c = frame->container(); c; c = c->next_container())
                if (c->skin_info) return true;
            if (skinned_below(frame->child_frame())) return true;
        }
        return false;
    }
};

}  // namespace

TEST_F(UnitSpritesStartupTest, EverySampleUnitIsAVisibleSpriteOrModelWithTheBattlesAnimations) {
    const auto probe = RunProgramWithProbe<sprites_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->made);
    ASSERT_EQ(probe->units.size(), 8u);
    std::size_t fainting = 0;
    for (const unit_look_t& look : probe->units) {
        SCOPED_TRACE(look.name);
        EXPECT_TRUE(look.sprite_3d || look.model) << "drawn standing in the scene";
        EXPECT_EQ(look.model, look.name == "KING") << "the boss alone is a skinned model";
        EXPECT_TRUE(look.shows_frame) << "a unit whose sprite has no frame to show is not drawn";
        EXPECT_EQ(look.request, look.fainting ? "FAINT" : "STAND");
        EXPECT_GE(look.width, 1.0f) << "large enough to see";
        EXPECT_LE(look.width, cell_width) << "no wider than its cell";
        EXPECT_EQ(look.not_started, "") << "every animation the battle asks for starts on the sprite or mesh";
        if (look.fainting) ++fainting;
    }
    EXPECT_EQ(fainting, 1u);
}
