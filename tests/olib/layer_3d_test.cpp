// The 3D layer of a scene core: the order of render passes, effect layers
// and 2D bands with and without a field map, the field-pass hook, the
// advance with its effect modes and time scale, field replacement, the
// inverted field colours, the shared published objects and the debug lines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "device_fixture.h"
#include "log_capture.h"
#include "olib/effect_services.h"
#include "olib/field_capture.h"
#include "olib/layer_3d.h"
#include "olib/process.h"
#include "scene_fixture.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
using implement_t = core::has_3d_t::implement_t;
using olib_test::device_test_t;

// Everything the draw does, in order.
struct event_log_t {
    // The tokens are prep and p with a render pass from the probe, pre for the first draw
    // callback, b with a band, e with an effect layer, s for shadows and n for nodes with their
    // priority.
    std::vector<std::string> events;
    void add(const std::string& e) { events.push_back(e); }
    // Gives the whole order as one string, so that a single comparison covers both what ran and
    // when.
    std::string joined() const {
        std::string s;
        for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

// A render node that attaches itself to the render list and logs each call. It also keeps the
// screen from prepare and the draw counter of the latest render for checks after the draw.
class probe_t : public render::node_t {
public:
    probe_t(const std::shared_ptr<probe_t>& owner, event_log_t* log)
        : UpdateV2::node_t(owner), render::node_t(owner), log_(log) {
        // Attaching inside the constructor works because the owner pointer is passed in; a pointer
        // obtained through std::enable_shared_from_this would not be ready yet.
        UpdateV2::attach_to_render(*this);
    }
    void prepare(const render::render_state_t& s) override {
        log_->add("prep");
        prepared_screen = s.screen;
    }
    void render(const render::render_state_t& s) override {
        // "c": drawn inside the field renderer's capture.
        log_->add("p" + std::to_string(s.pass) + (core::current_capture() ? "c" : ""));
        counter = s.draw_counter;
    }
    const graphic::screen_context_t* prepared_screen = nullptr;
    std::int32_t counter = 0;

private:
    event_log_t* log_;
};

// A field whose passes are a list of (pass, flags).
class field_t : public CFieldMap {
public:
    // The passes are played back in the given order through FieldPassHook. The flag behind
    // released is written when the field goes, so it has to outlive the field.
    explicit field_t(std::vector<std::pair<std::int32_t, std::uint32_t>> passes, bool* released = nullptr)
        : passes_(std::move(passes)), released_(released) {}
    // The object deletes itself, so it must come from new and must not be touched after this call.
    void Release() override {
        if (released_) *released_ = true;
        delete this;
    }
    // Stands in for the drawing of a field: it stores the target, runs the test's own callback,
    // then asks the hook with pass 32. Only if that call returns true are the listed passes
    // reported, and their results are ignored.
    void RenderPasses(const FieldDefinition&, const rect32_t& target) override {
        this->target = target;
        if (on_passes) on_passes();
        if (!FieldPassHook.function(FieldPassHook.context, 32, 0)) return;
        for (const auto& [pass, flags] : passes_) FieldPassHook.function(FieldPassHook.context, pass, flags);
    }
    // Keeps the steps, so a test can tell both how often the models were updated and by how much
    // time.
    void UpdateAllModels(double step) override { updated.push_back(step); }
    // Reports the same hit for any ray, so a test can recognise the point (3, 2, 1) when it comes
    // back through the callback.
    void WalkMeshRayPick(const graphic::vector3_t&, const graphic::vector3_t&, std::int32_t) override {
        WalkMeshHitCallback.function(WalkMeshHitCallback.context, 1, {3, 2, 1});
    }
    rect32_t target;
    std::vector<double> updated;
    std::function<void()> on_passes;  // called as the passes begin

private:
    std::vector<std::pair<std::int32_t, std::uint32_t>> passes_;
    bool* released_;
};

// Lists passes 1 to 15 in order with one left out. The range starts at 1, so skipping 0 gives all
// fifteen.
std::vector<std::pair<std::int32_t, std::uint32_t>> passes_without(std::int32_t skipped, std::uint32_t flags = 0) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> p;
    for (std::int32_t i = 1; i <= 15; ++i)
        if (i != skipped) p.push_back({i, flags});
    return p;
}

class Layer3dTest : public device_test_t {
protected:
    // The effect service is replaced only after the base has set itself up. The fake captures the
    // fixture, and its two checks run again at each effect draw: all groups are asked for, and
    // EffectSpawnGroup2 is 1 for just that time.
    void SetUp() override {
        device_test_t::SetUp();
        test_services::effects().draw = [this](std::int32_t layer, std::uint32_t groups) {
            EXPECT_EQ(groups, all_effect_groups);
            EXPECT_EQ(EffectSpawnGroup2, 1);
            log.add("e" + std::to_string(layer));
        };
    }
    // These services outlive the fixture, while the fakes refer to it or to locals of a test, so
    // they are removed before the base is torn down.
    void TearDown() override {
        test_services::effects().draw = nullptr;
        test_services::effects().on_update = nullptr;
        test_services::field_map().make = nullptr;
        device_test_t::TearDown();
    }

    void draw(implement_t& layer) {
        layer.draw([this] { log.add("pre"); }, [this](core::has_3d_t::LAYER band) { log.add("b" + std::to_string(band)); });
    }
    // The layer becomes the owner and ends the field through Release. The fake hands out the same
    // pointer each time it is asked, so a field may be loaded only once. Without a loader,
    // replace_field still puts the new field in place.
    void load(implement_t& layer, CFieldMap* field) {
        test_services::field_map().make = [field] { return field; };
        layer.replace_field(nullptr);
    }

    event_log_t log;
};

TEST_F(Layer3dTest, WithoutAFieldTheBandsAndPassesRunInOrderAndStateComesBack) {
    auto layer = pre_shared::make_shared<implement_t>(0);
    auto probe = pre_shared::make_shared<probe_t>(&log);
    // These values are set by hand so that the checks after the draw can show each of them being
    // put back.
    device->set_render_state(gpu::rs::alphablendenable, 0);
    device->set_render_state(gpu::rs::zenable, 2);
    device->set_render_state(gpu::rs::fogenable, 0);
    device->set_render_state(gpu::rs::srcblend, gpu::blend::destcolor);
    device->set_sampler_state(0, gpu::samp::magfilter, 3);
    // Fog is on in the definition but off on the device, so fog_enabled below can only have its
    // answer from the definition.
    layer->environment().block().current.fog.enable = 1;

    draw(*layer);
    // Without a field the layer goes through its own fixed order. Effect layer 0 is drawn twice,
    // after pass 0 and after pass 2, and the bands follow passes 2, 6 and 9. Pass 7 alone runs
    // inside the capture, hence its c.
    EXPECT_EQ(log.joined(),
              "prep pre p1 p0 e0 p2 e0 b0 p3 p4 e6 p5 e2 p6 b1 p7c e5 p8 p9 b2 e8");
    EXPECT_EQ(probe->prepared_screen, &graphic::view_context().screen);
    EXPECT_EQ(probe->counter, 1);
    EXPECT_TRUE(layer->fog_enabled()) << "the field's fog, read back at the draw";
    EXPECT_EQ(EffectSpawnGroup2, 0);

    EXPECT_EQ(render_state(gpu::rs::alphablendenable), 0u);
    EXPECT_EQ(render_state(gpu::rs::zenable), 2u);
    EXPECT_EQ(render_state(gpu::rs::fogenable), 0u);
    EXPECT_EQ(render_state(gpu::rs::srcblend), gpu::blend::destcolor);
    EXPECT_EQ(sampler_state(gpu::samp::magfilter), 3u);

    log.events.clear();
    // An empty std::function throws when it is called, which happens in the middle of the draw.
    // The state checks below therefore cover the way out through an exception as well.
    EXPECT_THROW(layer->draw([] {}, nullptr), std::bad_function_call);
    EXPECT_THROW(layer->draw(nullptr, [](core::has_3d_t::LAYER) {}), std::bad_function_call);
    EXPECT_EQ(render_state(gpu::rs::alphablendenable), 0u) << "restored on the way out";
    EXPECT_EQ(render_state(gpu::rs::srcblend), gpu::blend::destcolor);
}

TEST_F(Layer3dTest, FieldPassesCallBackTheLayer) {
    auto layer = pre_shared::make_shared<implement_t>(0);
    auto probe = pre_shared::make_shared<probe_t>(&log);
    // The raw pointer is kept only to read the target later; the layer owns the field from the
    // load on.
    auto* field = new field_t(passes_without(13));
    load(*layer, field);
    // Loading alone has to point the hook at the layer, because the field calls back through this
    // context while it draws.
    ASSERT_EQ(FieldPassHook.context, layer.get());
    draw(*layer);
    // The p numbers are render passes of the layer and not the field's own numbers: the fourteen
    // field passes lead to passes 2, 3, 5, 6, 4, 8 and 9, in that order.
    EXPECT_EQ(log.joined(), "prep pre p2 e0 b0 p3 p5 e2 p6 p4 e6 p8 p9 b1 b2 e8")
        << "band 1 after the passes when pass 13 never comes";
    EXPECT_EQ(field->target.right, static_cast<std::int32_t>(width));
    EXPECT_EQ(field->target.bottom, static_cast<std::int32_t>(height));

    // Pass 13 draws band 1 before its own render pass.
    log.events.clear();
    // This load releases the first field, so the pointer above must not be used from here on.
    load(*layer, new field_t(passes_without(0)));
    draw(*layer);
    EXPECT_EQ(log.joined(), "prep pre p2 e0 b0 p3 p5 e2 p6 b1 p7c e5 p4 e6 p8 p9 b2 e8");

    // A scene pass never reached: no band 0 at all.
    log.events.clear();
    // The field reports only passes 1 and 13, so a scene pass of 5 never comes. Pass 13 still
    // brings band 1 and render pass 7, and band 2 and effect layer 8 close the draw regardless.
    layer->set_scene_pass(5);
    load(*layer, new field_t({{1, 0}, {13, 0}}));
    draw(*layer);
    EXPECT_EQ(log.joined(), "prep pre b1 p7c e5 b2 e8");
}

TEST_F(Layer3dTest, TheFieldPassesSeeTheDefinitionsFogAndBrightness) {
    auto layer = pre_shared::make_shared<implement_t>(0);
    // No passes are needed here, because on_passes runs before the first call of the hook.
    auto* field = new field_t({});
    load(*layer, field);
    FieldDefinition& d = layer->environment().block().current;
    d.camera.distance = 80;
    d.fog.enable = 1;
    d.fog.color = 0xFF405060u;
    d.fog.start = 100;
    d.fog.end = 300;
    d.fog_reference = 20;
    d.ambient = 0xFF806040u;
    d.light_factor = 0.5f;
    std::uint32_t seen[7] = {};
    // The states have to be read while the field draws, since the layer puts the old ones back
    // before draw returns. Slots 0 to 5 follow the array and slot 6 takes the start of the fog.
    field->on_passes = [&] {
        const std::uint32_t states[] = {gpu::rs::fogenable, gpu::rs::fogvertexmode, gpu::rs::fogtablemode,
                                        gpu::rs::rangefogenable, gpu::rs::fogcolor, gpu::rs::ambient};
        for (std::size_t i = 0; i < std::size(states); ++i) seen[i] = render_state(states[i]);
        seen[6] = render_state(gpu::rs::fogstart);
    };
    draw(*layer);
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(seen[1], gpu::fog::linear) << "linear fog by distance from the eye";
    EXPECT_EQ(seen[2], gpu::fog::none);
    EXPECT_EQ(seen[3], 1u);
    EXPECT_EQ(seen[4], 0xFF405060u);
    // Alpha is scaled too: 0xFF becomes 0x80, as 127.5 is rounded up, and 0x80, 0x60 and 0x40
    // become 0x40, 0x30 and 0x20.
    EXPECT_EQ(seen[5], 0x80403020u) << "every channel of the ambient colour at half brightness";
    // The device keeps this distance as the bits of a float in an integer state, so it has to be
    // cast back before the comparison.
    EXPECT_EQ(std::bit_cast<float>(seen[6]), 160.0f) << "the fog starts 80 - 20 + 100 from the eye";
}

TEST_F(Layer3dTest, FlaggedScenePassesDrawOnlyThroughTheEnvironmentCamera) {
    auto layer = pre_shared::make_shared<implement_t>(0);
    auto probe = pre_shared::make_shared<probe_t>(&log);
    int derived = 0;
    // The fake counts into a local variable, so it is taken off again at the end of the test.
    test_services::device().derived = [&] { ++derived; };

    // The camera pass runs with the view and projection captured when the
    // environment was applied, whatever the device held.
    struct view_probe_t : render::node_t {
        view_probe_t(const std::shared_ptr<view_probe_t>& o, device_test_t* t)
            : UpdateV2::node_t(o), render::node_t(o), test(t) {
            UpdateV2::attach_to_render(*this);
        }
        void render(const render::render_state_t& s) override {
            // Asks the device and not the passed state, as the point is which view is really set
            // during this pass.
            if (s.pass == 0) graphic::Device()->get_transform(graphic::transform_view, seen);
        }
        device_test_t* test;
        graphic::matrix_t seen;
    };
    auto view_probe = pre_shared::make_shared<view_probe_t>(this);
    const graphic::matrix_t odd = platform::math::translation(0, 0, 77);
    // Of the three passes only the last has the camera bit 0x04000000, and it alone leads to
    // render pass 0. No scene pass without flags is reported, so band 0 is missing from the log.
    load(*layer, new field_t({{1, 0x100}, {6, 0x100}, {1, 0x04000000}}));
    const std::int32_t derived_before = derived;
    // The first callback sets an odd view in place of logging pre. During the camera pass the
    // environment's view must replace it, and after the draw the odd one must be back.
    layer->draw([&] { graphic::set_view(odd); }, [this](core::has_3d_t::LAYER b) { log.add("b" + std::to_string(b)); });
    EXPECT_EQ(log.joined(), "prep p0 b1 b2 e8") << "flags without the camera bit draw nothing";
    EXPECT_EQ(view_probe->seen, layer->environment().screen().view);
    EXPECT_EQ(transform(graphic::transform_view), odd) << "the view comes back";
    EXPECT_EQ(graphic::DeviceCache().view, odd);
    EXPECT_GT(derived, derived_before);
    test_services::device().derived = nullptr;
}

TEST_F(Layer3dTest, ShadowsDrawInTheScenePassAndDeadOnesLeave) {
    auto layer = pre_shared::make_shared<implement_t>(0);
    struct shadow_t : core::SHADOW::shadow_t {
        // Nothing else registers a shadow: constructing one while a layer lives is enough to enter
        // it in the layer's list.
        shadow_t(const std::shared_ptr<shadow_t>& o, event_log_t* l, device_test_t* t)
            : core::SHADOW::shadow_t(o), log(l), test(t) {}
        void draw(const render::render_state_t& s) override {
            log->add("s" + std::to_string(s.pass));
            // The blend is noted inside the draw, because the preset is set for the shadows and
            // need not last beyond them.
            blend = graphic::current_blend()->index;
        }
        event_log_t* log;
        device_test_t* test;
        std::int32_t blend = 0;
    };
    auto live = pre_shared::make_shared<shadow_t>(&log, this);
    // The result is not kept, so the shadow is gone after this statement. Its entry stays, which
    // is why the list still counts two until the draw clears it out.
    pre_shared::make_shared<shadow_t>(&log, this);  // dies at once
    EXPECT_EQ(layer->shadows().size(), 2u);
    load(*layer, new field_t({{1, 0}}));
    draw(*layer);
    // The shadow comes in the scene pass before effect layer 0 and band 0.
    EXPECT_EQ(log.joined(), "pre s1 e0 b0 b1 b2 e8");
    EXPECT_EQ(live->blend, 6) << "plain preset 6 for shadows";
    EXPECT_EQ(layer->shadows().size(), 1u);
}

TEST_F(Layer3dTest, AdvanceTimeScaleAndEffectModes) {
    auto layer = pre_shared::make_shared<implement_t>(0);
    auto* field = new field_t({});
    load(*layer, field);
    struct update_t {
        double step;
        std::int32_t mask;
        std::uint8_t spawn;
    };
    std::vector<update_t> updates;
    // The mask and the spawn group are noted during the call, since both are globals that the
    // layer changes only around the update.
    test_services::effects().on_update = [&](double step) { updates.push_back({step, EffectUpdateMask, EffectSpawnGroup2}); };
    ScreenContext::valid = ScreenContext::current = 1;

    inputter::state_t state;
    // The two times differ so that the steps show which one is used: at scale 1 effects and models
    // both get 0.25, the input time.
    state.elapsed = 0.5;
    state.input_elapsed = 0.25;
    EXPECT_EQ(core::current_time_scale(), 1.0);
    layer->advance(state);
    ASSERT_EQ(updates.size(), 1u) << "one update at scale 1";
    EXPECT_EQ(updates[0].step, 0.25);
    EXPECT_EQ(updates[0].mask, -1);
    EXPECT_EQ(field->updated, std::vector<double>{0.25});
    EXPECT_EQ(ScreenContext::valid, 0) << "marked stale";

    // A scale counts only as long as its owner keeps the pointer, which is what the resets below
    // rely on.
    auto two = std::make_shared<double>(2.0);
    auto nan = std::make_shared<double>(std::nan(""));
    core::add_time_scale(two);
    core::add_time_scale(nan);
    {
        // This one dies with the block. If it still counted, the scale could not be exactly 2.
        auto dead = std::make_shared<double>(10.0);
        core::add_time_scale(dead);
    }
    EXPECT_EQ(core::current_time_scale(), 2.0) << "NaN left out, the dead one dropped";
    updates.clear();
    layer->advance(state);
    // At another scale the effects are updated in two parts. Mask 2 gets the plain step of 0.25,
    // and mask -3, which is every bit except that one, gets the scaled step of 0.25 * 2 = 0.5.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].step, 0.25);
    EXPECT_EQ(updates[0].mask, 2);
    EXPECT_EQ(updates[1].step, 0.5);
    EXPECT_EQ(updates[1].mask, -3);
    EXPECT_EQ(EffectUpdateMask, -1);
    EXPECT_EQ(field->updated.back(), 0.5);
    // With both pointers gone the scale is 1 again, so the cases below expect a single update.
    two.reset();
    nan.reset();

    // Paused by a token: no model update, mask 2 and group 2 while updating.
    auto token = std::make_shared<int>(0);
    layer->set_effect_pause_token(token);
    updates.clear();
    // 7 is not the usual -1, so the check afterwards can tell putting the old value back from
    // resetting it.
    EffectUpdateMask = 7;
    layer->advance(state);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].mask, 2);
    EXPECT_EQ(updates[0].spawn, 1);
    EXPECT_EQ(EffectUpdateMask, 7) << "put back";
    EXPECT_EQ(EffectSpawnGroup2, 0);
    // Still the two model updates from before; the paused advance added none.
    EXPECT_EQ(field->updated.size(), 2u);
    // Dropping the token is enough to end the pause, with no call to the layer.
    token.reset();

    // The scenario running above the scene.
    {
        // The process counts as running as long as this object lives, and the block ends it again.
        CProcess script("Script");
        updates.clear();
        layer->advance(state);
        ASSERT_EQ(updates.size(), 1u);
        // This is every bit but the sign bit, and it replaces the 7 that is still set outside the
        // update.
        EXPECT_EQ(updates[0].mask, 2147483647);
    }
    // The mask is a global, so it goes back to -1 for whatever runs next.
    EffectUpdateMask = -1;
}

TEST_F(Layer3dTest, ReplacingTheFieldReleasesModelsAndSelectsAnimations) {
    olib_test::log_capture_t capture;
    // Made before the layer, which releases its field as it goes.
    bool field_released = false;
    auto layer = pre_shared::make_shared<implement_t>(0);
    auto& models = test_services::models();
    CModel* first_model = models.make();
    CModel* second_model = models.make();
    CModel* still_model = models.make();
    auto& good = test_services::fake_models_t::of(first_model);
    auto& bad = test_services::fake_models_t::of(second_model);
    good.animated = bad.animated = true;
    // The failure is only logged: the model stays in the list, and replace_field still returns
    // true.
    bad.animation_result = graphic::result_fail;

    test_services::field_map().make = [&] { return new field_t({}, &field_released); };
    layer->environment().block().current.camera.distance = 3;
    // The loader fills the work record, and the layer then applies its definition and takes over
    // its models. With a loader that returns true, replace_field does the same.
    const bool result = layer->replace_field([&](core::field_work_t& work) {
        work.environment.source.camera = {1, 2, 3, 0, 0, 50};
        work.models = {first_model, nullptr, second_model, still_model};
        return true;
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(layer->models().size(), 3u) << "null entries go";
    EXPECT_EQ(good.selected_set, 0) << "the first animation, without a blend";
    EXPECT_EQ(good.selected_blend, 0.0);
    // -1 shows that no animation was selected on this model, unlike set 0 on the first.
    EXPECT_EQ(test_services::fake_models_t::of(still_model).selected_set, -1) << "no controller, no animation";
    EXPECT_NE(capture.debug_text().find(u"D3DObject::SetAnimation: Error (0x80004005) \"(no name):(NULL)\""),
              std::u16string::npos);
    EXPECT_EQ(layer->environment().block().target_camera->distance, 50) << "the loaded definition applied";
    // The point is the fixed hit that field_t reports, so the pick went through the newly loaded
    // field.
    EXPECT_EQ(core::pick_field({0, 0, 0}, {0, -1, 0}, 0).point, (graphic::vector3_t{3, 2, 1}));

    // The inversion hook is on the models; a replacement clears hooks and
    // drops the layer's references.
    auto inversion = layer->invert_field_colours();
    EXPECT_EQ(good.argument, layer.get());
    // This extra reference keeps the first model alive past the replacement, so its cleared hook
    // can be looked at. The second model has none and is gone at once.
    models.add_ref(first_model);
    // False only says that no loader ran; the old field and its models are released all the same.
    EXPECT_FALSE(layer->replace_field(nullptr)) << "no loader";
    EXPECT_TRUE(field_released);
    EXPECT_TRUE(bad.gone);
    EXPECT_FALSE(good.gone);
    EXPECT_EQ(good.hook, nullptr);
    EXPECT_EQ(good.argument, nullptr);
    models.release(first_model);
    EXPECT_TRUE(good.gone);
}

TEST_F(Layer3dTest, InvertedFieldColoursFollowTheDrawingSteps) {
    auto layer = pre_shared::make_shared<implement_t>(0);
    CModel* model = test_services::models().make();
    auto& state = test_services::fake_models_t::of(model);
    test_services::field_map().make = [] { return new field_t({}); };
    layer->replace_field([model](core::field_work_t& work) {
        work.models.push_back(model);
        return true;
    });
    auto inversion = layer->invert_field_colours();
    ASSERT_NE(state.hook, nullptr);
    // Calls the hook as a model would at one drawing step, with the argument that was stored along
    // with it.
    const auto step = [&](std::int32_t active, std::int32_t kind) {
        return state.hook(model, active, kind, 0, 0, 0, state.argument);
    };
    // Kinds 2 and 11 turn the inversion on when the step is active. Any other step seen here ends
    // the one before it, so the value comes and goes with the steps.
    EXPECT_EQ(step(1, 2), 0);
    EXPECT_TRUE(inversion->has_value());
    EXPECT_EQ(stage_state(0, gpu::tss::colorop), gpu::top::subtract);
    step(1, 5);
    EXPECT_FALSE(inversion->has_value()) << "other kinds only reset";
    step(1, 11);
    EXPECT_TRUE(inversion->has_value());
    step(0, 11);
    EXPECT_FALSE(inversion->has_value()) << "inactive steps only reset";
    EXPECT_EQ(ShaderSwitch, 1);
    // A second request while the first lives shares it and sets no hook again.
    const auto hook = state.hook;
    // The hook is removed by hand, so a second request that set it again would be noticed. It is
    // put back afterwards for the last step.
    state.hook = nullptr;
    EXPECT_EQ(layer->invert_field_colours(), inversion);
    EXPECT_EQ(state.hook, nullptr);
    state.hook = hook;
    // The pointer from the second request lived only within its statement, so this drops the last
    // owner. The hook stays on the model and has to cope with an inversion that no longer exists.
    inversion.reset();
    EXPECT_EQ(step(1, 1), 0) << "the inversion is gone: nothing";
    // The time marker: shared while one lives, a new one after.
    EXPECT_FALSE(layer->holds_time());
    std::shared_ptr<void> marker = layer->hold_time();
    EXPECT_TRUE(layer->holds_time());
    EXPECT_EQ(layer->hold_time(), marker);
    // The layer itself does not keep the marker alive, so giving up the last copy ends the hold.
    marker.reset();
    EXPECT_FALSE(layer->holds_time());
}

TEST_F(Layer3dTest, LayersAliveTogetherShareTheirObjectsAndSupplyDebugLines) {
    auto first = pre_shared::make_shared<implement_t>(0);
    auto second = pre_shared::make_shared<implement_t>(0);
    // The addresses are compared, as both layers must use the very same objects and not equal
    // ones.
    EXPECT_EQ(&first->renders(), &second->renders());
    EXPECT_EQ(&first->shadows(), &second->shadows());
    EXPECT_EQ(&first->environment(), &second->environment());
    EXPECT_EQ(core::current_environment().get(), &first->environment());

    const std::u16string camera = first->line(0);
    // The first 31 characters are the target point with its trailing space. The offset checked
    // below follows from the distance and elevation: 80 * sin 20° is about 27.36, and 80 * cos 20°
    // about 75.18, with z negative.
    EXPECT_EQ(camera.substr(0, 31), u"At(0.000000,0.000000,0.000000) ");
    // The placeholder field's camera: distance 80 at an elevation of 20
    // degrees, seen through pi/16.
    EXPECT_NE(camera.find(u" Dis:80.000000  Orth(0.000000,27.361607,-75.175407)"), std::u16string::npos) << "the placeholder";
    // The angle is shown in degrees: pi / 16 is 180 / 16 = 11.25.
    EXPECT_EQ(std::u16string(first->line(1)).substr(0, 14), u"Fov:11.250000 ");
    EXPECT_EQ(std::u16string(first->line(2)), u"Viewport X:0 Y:0 Width:128 Height:72 MinZ:0.000000 MaxZ:1.000000");
    EXPECT_EQ(first->line(3), nullptr);
    EXPECT_EQ(first->line(-1), nullptr);

    // The shared objects last as long as one layer lives, so both have to go before the lookups
    // return null.
    first.reset();
    second.reset();
    EXPECT_EQ(core::current_environment(), nullptr) << "the last layer takes them along";
    EXPECT_EQ(core::current_shadow_list(), nullptr);
}

// Works with a whole scene core and not with the fixture above, so the test sets and clears the
// effect service itself.
class Layer3dCoreTest : public olib_test::scene_test_t {};

TEST_F(Layer3dCoreTest, TheCoreDrawsItsNodesInTheLayersBands) {
    event_log_t log;
    // A draw node that logs its priority, which shows in the log the band it was drawn in.
    struct node_t : draw::node_t {
        node_t(const std::shared_ptr<node_t>& o, std::int32_t priority, event_log_t* l)
            : UpdateV2::node_t(o), draw::node_t(o, priority), log(l) {
            UpdateV2::attach_to_draw(*this);
        }
        void draw_sorted(const draw::state_t&) override { log->add("n" + std::to_string(priority())); }
        event_log_t* log;
    };
    CProcess process("Battle");
    auto core = pre_shared::make_shared<olib_test::test_core_t>(1);
    // The layer is added before the core is activated, and after activation it must be attached
    // for both advance and input.
    core::has_3d_t layer_3d(*core);
    core->activate();
    EXPECT_TRUE(layer_3d.layer->advancer::node_t::attached());
    EXPECT_TRUE(layer_3d.layer->inputter::node_t::attached());
    // The core made its debug overlay, and the layer supplies lines to it.
    ASSERT_NE(core->debug_overlay(), nullptr);
    EXPECT_TRUE(core->debug_overlay()->attached());
    ASSERT_EQ(core->debug_overlay()->text_display_plain->suppliers.size(), 1u);
    EXPECT_EQ(core->debug_overlay()->text_display_plain->suppliers[0].lock().get(),
              static_cast<debug_overlay::supplier_t*>(layer_3d.layer.get()));
    // One priority for each band: -20 falls into the first, -5 into the second and 5 into the
    // last.
    auto low = pre_shared::make_shared<node_t>(-20, &log);
    auto middle = pre_shared::make_shared<node_t>(-5, &log);
    auto high = pre_shared::make_shared<node_t>(5, &log);
    test_services::effects().draw = [&](std::int32_t layer, std::uint32_t) { log.add("e" + std::to_string(layer)); };
    ++FrameTick.draw_counter;
    core->draw(&process);
    test_services::effects().draw = nullptr;
    // No render nodes exist here, so only effect layers and nodes appear. Node -20 comes where
    // band 0 is drawn, -5 between effect layers 2 and 5, and 5 just before the closing layer 8.
    EXPECT_EQ(log.joined(), "e0 e0 n-20 e6 e2 n-5 e5 n5 e8");
}

}  // namespace
