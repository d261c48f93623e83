// The field-pass drawing of sprites on the real device: what each pass
// draws with which states (seen at every draw through the device's draw
// observer), that every state comes back, the placement's contact point, and
// that the occlusion drawing really shows the sprite.
#include "battle/presentation/sprite_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_parts.h"
#include "graphics/d3d_texture.h"
#include "graphics/sprite_fixture.h"
#include "olib/field_capture.h"
#include "olib/graphics_services.h"
#include "olib/ground_ray.h"
#include "olib/transform.h"
#include "platform/gpu_observer.h"

namespace {

namespace puppet = orvik::puppet;
namespace gpu = platform::gpu;
namespace math = platform::math;
using graphics::sprite_file_t;

// The live puppet's side as the drawing asks it.
class fake_puppet_t : public puppet::render_param_t, public puppet::check_invert_t {
public:
    float picking_depth() const override { return lift; }
    const puppet::screen_record_t* screen_record() const override { return active ? &record : nullptr; }
    bool is_inverted() override { return inverted; }

    bool active = true;
    bool inverted = false;
    float lift = 0;
    puppet::screen_record_t record;
};

// A ground of one triangle under the origin.
class fake_ground_t : public orvik::core::ground_source_i {
public:
    bool ray_triangle(const math::vector3_t& origin, const math::vector3_t&,
                      math::vector3_t (&triangle)[3]) const override {
        ++casts;
        last_origin = origin;
        if (!present) return false;
        for (int i = 0; i < 3; ++i) triangle[i] = corners[i];
        return true;
    }
    bool present = true;
    math::vector3_t corners[3] = {{-50, 0, -50}, {-50, 0, 50}, {50, 0, 0}};
    mutable int casts = 0;
    mutable math::vector3_t last_origin{};
};

// What the device held at one draw.
struct draw_t {
    std::map<std::uint32_t, std::uint32_t> states;
    gpu::rect_t scissor;
    bool in_capture = false;
    std::int32_t kind = -1;  // the blend kind of the texture drawn; -1 none
    std::uint32_t stage0_colour_op = 0;
};

constexpr std::uint32_t watched[] = {
    gpu::rs::alpharef,        gpu::rs::alphafunc,   gpu::rs::alphatestenable, gpu::rs::alphablendenable,
    gpu::rs::zwriteenable,    gpu::rs::zenable,     gpu::rs::cullmode,        gpu::rs::scissortestenable,
    gpu::rs::stencilenable,   gpu::rs::stencilfunc, gpu::rs::stencilpass,     gpu::rs::stencilref,
    gpu::rs::colorwriteenable, gpu::rs::fogenable,
};

class SpritePassTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        // Three cells at the same place, of blend kinds 0, 1 and 2 (adding).
        sprite_file_t f = sprite_fixture::file({{"show", "p1"}});
        f.textures.clear();
        const std::uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        for (int i = 0; i < 3; ++i) {
            const std::string texture = "pass" + std::to_string(i) + ".png";
            write_texture(texture, 16, 16, colours[i]);
            f.textures.push_back({texture, i});
            f.cells.push_back({std::uint16_t(i), 1, 0, 0, 16, 16, -8, -16});
        }
        write_sprite("passes", f);
        sprite = graphics::CreateSprite(u"passes", 1);
        ASSERT_TRUE(sprite);
        ASSERT_TRUE(sprite->Play("show", graphics::sprite_flag::playing, 0));
        sprite->units_per_pixel = 4;
        sprite->position = {0, 0, 0};

        look_from({0, 10, -20});
        ground = std::make_shared<fake_ground_t>();
        orvik::core::register_ground_source(ground);

        cache.emplace();
        source.sprite = sprite.get();
        source.cache = &*cache;
        source.screen_rect = screen_rect;
        source.on_screen = true;
        source.render_param = &live;
        source.render = &render;
        render.own_depth_bias = 0;
        render.active = true;

        gpu::set_draw_observer([this](gpu::device_t& d, std::uint32_t, std::uint32_t) { record(d); });
        known_states();
    }
    void TearDown() override {
        gpu::set_draw_observer({});
        if (shell::GetD3DDevice()) device().set_get_failure({});
        ground.reset();
        sprite.reset();
        SpriteDeviceTest::TearDown();
    }

    // The camera at the eye looks at the target.
    void look_from(math::vector3_t eye, math::vector3_t target = {0, 0, 0}) {
        orvik::graphic::set_viewport({0, 0, 1280, 720, 0, 1});
        orvik::graphic::set_view(math::look_at_lh(eye, target, {0, 1, 0}));
        orvik::graphic::set_projection(math::perspective_fov_lh(0.8f, 1280.0f / 720, 0.5f, 200));
        orvik::graphic::DeviceCache().camera.eye = eye;
        orvik::graphic::DeviceCache().camera.target = target;
        orvik::graphic::UpdateCameraDerived();
        orvik::graphic::view_context().refresh();
    }

    // States unlike anything the drawing sets, to see each come back.
    void known_states() {
        auto& d = device();
        d.set_render_state(gpu::rs::alpharef, 17);
        d.set_render_state(gpu::rs::alphafunc, gpu::cmp::always);
        d.set_render_state(gpu::rs::alphatestenable, 0);
        d.set_render_state(gpu::rs::alphablendenable, 0);
        d.set_render_state(gpu::rs::zwriteenable, 1);
        d.set_render_state(gpu::rs::zenable, 1);
        d.set_render_state(gpu::rs::cullmode, gpu::cull::ccw);
        d.set_render_state(gpu::rs::scissortestenable, 0);
        d.set_scissor_rect({1, 2, 3, 4});
        d.set_render_state(gpu::rs::stencilenable, 0);
        d.set_render_state(gpu::rs::stencilfunc, gpu::cmp::never);
        d.set_render_state(gpu::rs::stencilpass, gpu::stencilop::zero);
        d.set_render_state(gpu::rs::stencilref, 9);
        d.set_render_state(gpu::rs::colorwriteenable, 0xF);
        d.set_render_state(gpu::rs::fogenable, 1);
    }
    std::map<std::uint32_t, std::uint32_t> current_states() {
        std::map<std::uint32_t, std::uint32_t> out;
        for (const std::uint32_t s : watched) {
            std::uint32_t v = 0;
            device().get_render_state(s, v);
            out[s] = v;
        }
        return out;
    }
    void record(gpu::device_t& d) {
        // The failing-read seam is for the drawing, not for this record.
        observing = true;
        draw_t draw;
        draw.states = current_states();
        d.get_scissor_rect(draw.scissor);
        draw.in_capture = orvik::core::current_capture() != nullptr;
        std::shared_ptr<gpu::texture_t> texture;
        d.get_texture(0, texture);
        for (int i = 0; i < 3; ++i)
            if (texture && sprite->data->textures[i] && sprite->data->textures[i]->texture == texture) draw.kind = i;
        d.get_texture_stage_state(0, gpu::tss::colorop, draw.stage0_colour_op);
        draws.push_back(draw);
        observing = false;
    }
    // Makes the reads of one render state fail (outside the record).
    void fail_reads_of(std::uint32_t state) {
        device().set_get_failure([this, state](gpu::get_kind_t kind, std::uint32_t a, std::uint32_t) {
            return !observing && kind == gpu::get_kind_t::render_state && a == state;
        });
    }

    // One pass; the draws it made.
    std::vector<draw_t> pass(std::int32_t kind, std::int32_t alpha = 255) {
        draws.clear();
        puppet::render_callback_param_t p;
        p.pass_kind = kind;
        puppet::draw_sprite_pass(p, alpha, source);
        return std::move(draws);
    }
    static std::vector<std::int32_t> kinds_of(const std::vector<draw_t>& list) {
        std::vector<std::int32_t> out;
        for (const draw_t& d : list) out.push_back(d.kind);
        return out;
    }

    std::shared_ptr<graphics::ISprite> sprite;
    std::shared_ptr<fake_ground_t> ground;
    std::optional<puppet::placement_cache_t> cache;
    std::int32_t screen_rect[4] = {0, 0, 1280, 720};
    fake_puppet_t live;
    puppet::render_parameter_t render;
    puppet::sprite_pass_source_t source;
    std::vector<draw_t> draws;
    bool observing = false;
};

TEST_F(SpritePassTest, TheTwoStepDrawingTakesItsAlphaReferenceFromThePuppetsAlpha) {
    const auto before = current_states();
    struct row_t {
        std::int32_t kind;
        bool pass_flag;
        std::int32_t alpha;
        std::uint32_t reference;
    };
    for (const row_t row : {row_t{2, false, 200, 247}, row_t{2, false, 255, 128}, row_t{7, true, 200, 247},
                            row_t{7, true, 255, 128}, row_t{2, false, 254, 247}}) {
        SCOPED_TRACE(testing::Message() << "pass " << row.kind << " alpha " << row.alpha);
        source.pass_flag = row.pass_flag;
        const auto list = pass(row.kind, row.alpha);
        std::size_t two_step = 0;
        for (const draw_t& d : list) {
            if (d.kind == 2) continue;  // pass 7's own adding cells
            ++two_step;
            EXPECT_EQ(d.states.at(gpu::rs::alpharef), row.reference);
            EXPECT_EQ(d.states.at(gpu::rs::fogenable), 0u);
        }
        EXPECT_GT(two_step, 2u);
        // The opaque step writes depth and passes alpha above the
        // reference; the translucent rest (the last two draws) passes at or
        // below it without depth writes.
        const draw_t& rest = list[list.size() - (row.kind == 7 ? 2 : 1)];
        EXPECT_EQ(rest.states.at(gpu::rs::alphafunc), gpu::cmp::lessequal);
        EXPECT_EQ(rest.states.at(gpu::rs::zwriteenable), 0u);
        EXPECT_EQ(list.front().states.at(gpu::rs::alphafunc), gpu::cmp::greater);
        EXPECT_EQ(current_states(), before) << "every state put back";
    }
}

TEST_F(SpritePassTest, EachPassDrawsItsModes) {
    // Without a screen record the occlusion drawing is modes 0 and 1 alone.
    live.active = false;
    EXPECT_EQ(kinds_of(pass(0)), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(kinds_of(pass(2)), (std::vector<std::int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(kinds_of(pass(4)), (std::vector<std::int32_t>{}));  // no multiplying cells
    EXPECT_EQ(kinds_of(pass(7)), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(kinds_of(pass(8)), (std::vector<std::int32_t>{}));
    EXPECT_TRUE(pass(3).empty());
    EXPECT_TRUE(pass(1).empty());
    for (const draw_t& d : pass(0)) {
        EXPECT_EQ(d.states.at(gpu::rs::stencilenable), 0u) << "no stencil work";
        EXPECT_EQ(d.states.at(gpu::rs::colorwriteenable), 0xFu);
    }
    // Alpha 0 or no sprite: nothing.
    EXPECT_TRUE(pass(0, 0).empty());
    source.sprite = nullptr;
    EXPECT_TRUE(pass(2).empty());
    source.sprite = sprite.get();

    // The pass bit is set only while a pass draws.
    sprite->flags &= ~graphics::sprite_flag::auto_draw;
    gpu::set_draw_observer([&](gpu::device_t&, std::uint32_t, std::uint32_t) {
        EXPECT_TRUE(sprite->flags & graphics::sprite_flag::auto_draw);
    });
    (void)pass(7);
    EXPECT_FALSE(sprite->flags & graphics::sprite_flag::auto_draw);
}

TEST_F(SpritePassTest, WithThePassFlagPass7DrawsTheTwoStepDrawingInsideTheCapture) {
    source.pass_flag = true;
    EXPECT_TRUE(pass(2).empty());
    {
        orvik::core::field_capture_scope_t scope(7);
        const auto list = pass(7);
        ASSERT_GT(list.size(), 3u);
        for (const draw_t& d : list) EXPECT_TRUE(d.in_capture);
        EXPECT_EQ(list.back().kind, 2) << "then its own adding cells";
        EXPECT_EQ(scope.capture().registered(), 1);
    }
    EXPECT_EQ(orvik::core::current_capture(), nullptr);
    // Without the flag pass 7 only draws the adding cells and does not
    // register.
    source.pass_flag = false;
    orvik::core::field_capture_scope_t scope(7);
    EXPECT_EQ(kinds_of(pass(7)), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(scope.capture().registered(), 0);
}

TEST_F(SpritePassTest, TheOcclusionDrawingMarksTheStencilThenDrawsWhereMarkedAndPutsEveryStateBack) {
    const auto before = current_states();
    const auto list = pass(0);
    ASSERT_FALSE(list.empty());
    // Marking: stencil always-replace with reference 1, colour writes off;
    // then the visible drawing where the stencil equals 1, no depth test, no
    // culling.
    const draw_t& first = list.front();
    EXPECT_EQ(first.states.at(gpu::rs::stencilenable), 1u);
    EXPECT_EQ(first.states.at(gpu::rs::stencilfunc), gpu::cmp::always);
    EXPECT_EQ(first.states.at(gpu::rs::stencilpass), gpu::stencilop::replace);
    EXPECT_EQ(first.states.at(gpu::rs::stencilref), 1u);
    EXPECT_EQ(first.states.at(gpu::rs::colorwriteenable), 0u);
    const draw_t& last = list.back();
    EXPECT_EQ(last.states.at(gpu::rs::stencilfunc), gpu::cmp::equal);
    EXPECT_EQ(last.states.at(gpu::rs::stencilpass), gpu::stencilop::keep);
    EXPECT_EQ(last.states.at(gpu::rs::colorwriteenable), 0xFu);
    EXPECT_EQ(last.states.at(gpu::rs::zenable), 0u);
    EXPECT_EQ(last.states.at(gpu::rs::cullmode), gpu::cull::none);
    EXPECT_EQ(last.states.at(gpu::rs::alphatestenable), 0u);
    EXPECT_EQ(last.states.at(gpu::rs::fogenable), 0u);
    // Culling comes back like every other state, so later model draws keep
    // their back-face culling.
    EXPECT_EQ(current_states(), before);
    gpu::rect_t scissor;
    device().get_scissor_rect(scissor);
    EXPECT_EQ(scissor, (gpu::rect_t{1, 2, 3, 4}));
}

TEST_F(SpritePassTest, AStencilStateThatCannotBeReadLeavesTheStencilAlone) {
    fail_reads_of(gpu::rs::stencilfunc);
    const auto list = pass(0);
    device().set_get_failure({});
    ASSERT_FALSE(list.empty());
    for (const draw_t& d : list) {
        EXPECT_EQ(d.states.at(gpu::rs::stencilenable), 0u);
        EXPECT_EQ(d.states.at(gpu::rs::stencilfunc), gpu::cmp::never);
        EXPECT_EQ(d.states.at(gpu::rs::stencilpass), gpu::stencilop::zero);
    }
    EXPECT_EQ(list.back().states.at(gpu::rs::colorwriteenable), 0xFu) << "the sprite is still drawn";
    // A render state that cannot be read is set but not put back.
    fail_reads_of(gpu::rs::zenable);
    (void)pass(0);
    device().set_get_failure({});
    std::uint32_t depth_test = 1;
    device().get_render_state(gpu::rs::zenable, depth_test);
    EXPECT_EQ(depth_test, 0u);
}

TEST_F(SpritePassTest, TheContactFoundByTheTwoStepDrawingClipsLaterMainDrawings) {
    // The sprite's foot below the middle of the screen; the plain occlusion
    // drawing, so that a scissor can only be the contact's.
    look_from({0, 14, -20}, {0, 4, 0});
    live.active = false;
    // Before any contact: no scissor.
    for (const draw_t& d : pass(0)) EXPECT_EQ(d.states.at(gpu::rs::scissortestenable), 0u);
    EXPECT_FALSE(cache->contact);

    // The two-step drawing finds the flat ground under the sprite.
    (void)pass(2);
    ASSERT_TRUE(cache->ground_valid);
    ASSERT_TRUE(cache->contact);
    EXPECT_EQ(ground->last_origin.y, 100.0f);
    EXPECT_NEAR(cache->contact_point.y, 0.0f, 1e-4);
    EXPECT_NEAR(cache->contact_point.x, 0.0f, 1e-3);
    EXPECT_NEAR(cache->contact_point.z, 0.0f, 1e-2) << "on the vertical plane through the sprite";
    EXPECT_EQ(cache->screen_half, -1) << "the origin lies below the middle of the screen";
    // Lifted a little above the foot on the screen.
    const float contact_y = cache->contact_screen.y;
    const float foot_y = math::project({0, 0, 0}, {0, 0, 1280, 720, 0, 1},
                                       &orvik::graphic::view_context().screen.projection,
                                       &orvik::graphic::view_context().screen.view, nullptr).y;
    EXPECT_GT(contact_y, 360.0f);
    EXPECT_LT(contact_y, foot_y);

    // The main drawing is clipped below the contact's screen line.
    const auto list = pass(0);
    ASSERT_EQ(list.size(), 2u);
    for (const draw_t& d : list) {
        EXPECT_EQ(d.states.at(gpu::rs::scissortestenable), 1u);
        EXPECT_EQ(d.scissor, (gpu::rect_t{0, std::int32_t(std::floor(contact_y)), 1280, 720}));
    }
    // With the stencil work the ground-line scissor is united with it.
    live.active = true;
    const std::int32_t ground_line =
        std::int32_t(math::project({0, 0.01f, 0}, {0, 0, 1280, 720, 0, 1},
                                   &orvik::graphic::view_context().screen.projection,
                                   &orvik::graphic::view_context().screen.view, nullptr)
                         .y);
    const auto stencilled = pass(0);
    ASSERT_GT(stencilled.size(), 2u);
    EXPECT_EQ(stencilled.front().scissor.top, std::min(ground_line, std::int32_t(std::floor(contact_y))));

    // The placement keeps what it knows while nothing moved: no new ray.
    const int casts = ground->casts;
    (void)pass(2);
    EXPECT_EQ(ground->casts, casts);
}

TEST_F(SpritePassTest, ASlopedOrMissingGroundGivesNoContact) {
    for (const bool present : {false, true}) {
        cache.emplace();
        source.cache = &*cache;
        ground->present = present;
        ground->corners[2].y = 0.1f;  // one corner 0.1 higher: sloped
        (void)pass(2);
        EXPECT_FALSE(cache->ground_valid) << present;
        EXPECT_FALSE(cache->contact) << present;
    }
    // A flat ground found later keeps its plane when the ground turns
    // sloped.
    ground->corners[2].y = 0.05f;
    sprite->position = {0, 0, 0.5f};
    (void)pass(2);
    EXPECT_TRUE(cache->ground_valid);
    const math::plane_t plane = cache->ground_plane;
    ground->corners[2].y = 3;
    sprite->position = {0, 0, 1};
    (void)pass(2);
    EXPECT_TRUE(cache->ground_valid);
    EXPECT_EQ(cache->ground_plane, plane);
}

TEST_F(SpritePassTest, TheScreenHalfKeepsItsSideInsideTheBand) {
    // With the sprite at the screen's middle line, a small move either way
    // keeps the half it had.
    look_from({0, 0.001f, -20});
    (void)pass(2);
    EXPECT_EQ(cache->screen_half, -1);
    sprite->position = {0, 0.1f, 0};  // 4 pixels above the middle
    (void)pass(2);
    EXPECT_EQ(cache->screen_half, -1) << "inside the band the lower half stays";
    sprite->position = {0, 3, 0};
    (void)pass(2);
    EXPECT_EQ(cache->screen_half, 1);
    sprite->position = {0, -0.1f, 0};
    (void)pass(2);
    EXPECT_EQ(cache->screen_half, 1) << "and so does the upper";
}

TEST_F(SpritePassTest, AnInvertedPuppetDrawsItsOcclusionAndTwoStepDrawingsInverted) {
    live.inverted = true;
    source.inverted = true;
    for (const std::int32_t kind : {0, 2}) {
        const auto list = pass(kind);
        ASSERT_FALSE(list.empty());
        for (const draw_t& d : list)
            EXPECT_EQ(d.stage0_colour_op, gpu::top::subtract) << "pass " << kind;
    }
    std::uint32_t op = 0;
    device().get_texture_stage_state(0, gpu::tss::colorop, op);
    EXPECT_NE(op, gpu::top::subtract);
    // A snapshot (no live puppet) is never inverted and gets the plain
    // occlusion drawing.
    source.inverted = false;
    source.render_param = nullptr;
    source.render = nullptr;
    const auto list = pass(0);
    EXPECT_EQ(kinds_of(list), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(SpritePassTest, TheSpritePartDrawsItsPassesThroughTheLivePuppet) {
    puppet::sprite_t part(sprite, 0);
    part.on_screen = true;
    part.screen_rect[2] = 1280;
    part.screen_rect[3] = 720;
    live.inverted = true;
    puppet::render_callback_param_t p;
    p.pass_kind = 0;
    draws.clear();
    part.draw_pass(p, 255, &live, {&render, 1.0f});
    ASSERT_GT(draws.size(), 2u);
    EXPECT_EQ(draws.front().states.at(gpu::rs::stencilenable), 1u);
    EXPECT_EQ(draws.back().stage0_colour_op, gpu::top::subtract);
    draws.clear();
    part.draw_pass(p, 0, &live, {&render, 1.0f});
    EXPECT_TRUE(draws.empty());
}

// The occlusion drawing shows the sprite on a device with a stencil buffer:
// where a wall in front of it hides the pulled copy too, it stays hidden.
TEST_F(SpritePassTest, TheOcclusionDrawingShowsTheSpriteOnTheBackBuffer) {
    std::shared_ptr<gpu::surface_t> depth;
    ASSERT_EQ(device().create_depth_stencil_surface(1280, 720, gpu::fmt::d24s8, 0, 0, false, depth), gpu::ok);
    ASSERT_EQ(device().set_depth_stencil_surface(depth), gpu::ok);
    gpu::set_draw_observer({});
    // Only the red cell of kind 0.
    for (std::size_t i = 1; i < sprite->data->cells.size(); ++i) sprite->data->cells[i].pattern = 2;
    const auto screen_of = [](math::vector3_t p) {
        math::matrix_t view, projection;
        gpu::viewport_t v;
        auto& d = *shell::GetD3DDevice();
        d.get_transform(gpu::ts::view, view);
        d.get_transform(gpu::ts::projection, projection);
        d.get_viewport(v);
        return math::project(p, v, &projection, &view, nullptr);
    };
    const math::vector3_t middle = screen_of({0, 2, 0});
    for (const bool hidden : {false, true}) {
        begin_text_scene();
        ASSERT_EQ(device().clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer | gpu::clear::stencil,
                                 0xFF000000u, hidden ? 0.0f : 1.0f, 0),
                  gpu::ok);
        known_states();
        (void)pass(0);
        device().end_scene();
        const std::uint32_t seen = pixel(std::uint32_t(middle.x), std::uint32_t(middle.y));
        if (hidden) {
            EXPECT_TRUE(near_argb(seen, 0xFF000000u)) << std::hex << seen;
        } else {
            EXPECT_TRUE(near_argb(seen, 0xFFFF0000u)) << std::hex << seen;
        }
    }
}

}  // namespace
